/*
 * Converts between archive bytes and the table of entry headers. A record keeps its fields in one
 * fixed byte block, read and written whole, and its accessors decode numbers, dates and
 * length-prefixed names in place. The table owns its headers, finds them by name through an index
 * filled on demand, and loads them by following each header's link to the next. Reading checks the
 * count and every link it follows before relying on them. Writing produces a full table only for a
 * spanned archive; otherwise just the prefix is written.
 */
#include "archive/cmp_TTvlkCompress_Format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "archive/cmp_TTvlkCompress_Internal.h"
#include "os/os_text.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_Strings.h"

namespace {

const char* const kCannotReadHeaders =
    "Could not read the file headers for the compressed file. The Archive file could possible be corrupt";
const char* const kCannotReadCount = "Could not read the file header count for the compressed file";
const char* const kCannotWriteHeaders = "Could not write the file headers for the compressed file";

std::string FirstField(const std::string& text) { return GetField(text, 1, ';'); }

// ASCII text has the same bytes in ANSI and UTF-8, so such names need no mark and no conversion.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The file system's 2-second date stamp: whole even seconds, as every build and file system agree on.
TDateTime TwoSecondStamp(TDateTime date) {
  const double days = std::floor(date);
  // The small addition makes up for rounding in the day fraction: 43200 seconds that come out as
  // 43199.9999999 would otherwise fall to 43199 and then to 43198.
  double seconds = std::floor((date - days) * 86400.0 + 1e-6);
  seconds -= std::fmod(seconds, 2.0);
  return days + seconds / 86400.0;
}

}  // namespace

std::int32_t TFileHeaderRecord::GetInt(int at) const { return TvkGetInt32(bytes_.data() + at); }

void TFileHeaderRecord::SetInt(int at, std::int32_t value) { TvkPutInt32(bytes_.data() + at, value); }

TDateTime TFileHeaderRecord::FileDate() const {
  const std::uint8_t* at = bytes_.data() + TVK_HEADER_FILE_DATE;
  // The double's bits are stored as two 32-bit halves, low half first. Going through uint32_t
  // keeps a low half with its top bit set from spreading ones into the high half.
  const std::uint64_t bits = std::uint32_t(TvkGetInt32(at)) | std::uint64_t(std::uint32_t(TvkGetInt32(at + 4))) << 32;
  return std::bit_cast<double>(bits);
}

void TFileHeaderRecord::SetFileDate(TDateTime value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  TvkPutInt32(bytes_.data() + TVK_HEADER_FILE_DATE, std::int32_t(std::uint32_t(bits)));
  TvkPutInt32(bytes_.data() + TVK_HEADER_FILE_DATE + 4, std::int32_t(std::uint32_t(bits >> 32)));
}

// A text field is one length byte followed by Capacity bytes. The length is capped, so a damaged
// length byte cannot pull in the next field.
std::string TFileHeaderRecord::GetText(int at, int capacity) const {
  int length = std::min<int>(bytes_[std::size_t(at)], capacity);
  const std::string bytes(reinterpret_cast<const char*>(bytes_.data() + at + 1), std::size_t(length));
  // A marked name that is no UTF-8 all the same (the reserved bytes of an archive from elsewhere) is
  // read as an unmarked one.
  if (IsAscii(bytes) || (NamesAreUtf8() && os::IsUtf8(bytes))) return bytes;
  return os::Utf8FromAnsi(bytes);
}

void TFileHeaderRecord::SetText(int at, int capacity, const std::string& value) {
  if (!IsAscii(value) && !NamesAreUtf8()) {
    // The other name moves to UTF-8 with this one, under the one mark.
    const int other = at == TVK_HEADER_SOURCE_NAME ? TVK_HEADER_VERSION_TEXT : TVK_HEADER_SOURCE_NAME;
    const int otherCapacity = at == TVK_HEADER_SOURCE_NAME ? kMaxVersionText : kMaxSourceName;
    // Read before the mark is set: afterwards, ANSI bytes that happen to form valid UTF-8 would be
    // taken for it.
    const std::string otherText = GetText(other, otherCapacity);
    bytes_[TVK_HEADER_UTF8_MARK] = 'U';
    bytes_[TVK_HEADER_UTF8_MARK + 1] = '8';
    SetBytes(other, otherCapacity, otherText);
  }
  SetBytes(at, capacity, value);
}

// Stores as much of Value as fits; the length goes into one byte, so Capacity must not exceed 255.
void TFileHeaderRecord::SetBytes(int at, int capacity, const std::string& value) {
  std::size_t length = std::min(value.size(), std::size_t(capacity));
  // A cut inside a character would leave a name that is no UTF-8.
  while (length > 0 && length < value.size() && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
  // Clears the whole field so that nothing of a longer earlier name stays behind the new one.
  std::memset(bytes_.data() + at + 1, 0, std::size_t(capacity));
  std::memcpy(bytes_.data() + at + 1, value.data(), length);
  bytes_[std::size_t(at)] = std::uint8_t(length);
}

bool TFileHeader::IsValid() const { return !Trim(Record.SourceName()).empty(); }

// SourceFile keeps the name in full, while the record may hold a shortened one. The check
// therefore uses the name read back from the record, which is what extraction will see.
void TFileHeader::SetSource(const std::string& itemText) {
  const std::string name = FirstField(itemText);
  SourceFile = name;
  Record.SetSourceName(name);
  // An entry that could never be unpacked is refused now, not on the installing machine.
  const std::string stored = Record.SourceName();
  tvk_archive::CheckFileName(stored, tvk_archive::EntryFileName(stored));
}

void TFileHeader::SetSourceFacts(TDateTime date, std::int64_t size) {
  // Sizes and positions are signed 32-bit in the format.
  if (size > std::numeric_limits<std::int32_t>::max())
    throw ETvlkCompress("The file %s is too large for the archive", {SourceFile});
  Record.SetFileDate(TwoSecondStamp(date));
  Record.SetOriginalSize(std::int32_t(size));
}

void TFileHeader::ReadFrom(TStream& stream) {
  if (stream.Read(Record.Bytes(), TFileHeaderRecord::kSize) != TFileHeaderRecord::kSize)
    throw ETvlkCompress(kCannotReadHeaders);
  Loaded = true;
}

void TFileHeader::WriteTo(TStream& stream) const {
  if (stream.Write(Record.Bytes(), TFileHeaderRecord::kSize) != TFileHeaderRecord::kSize)
    throw ETvlkCompress(kCannotWriteHeaders);
}

// Hands out a changeable header even from a const table. A name changed this way is not updated in
// the index, which IndexOfName allows for.
TFileHeader& TFileHeaders::GetFileHeaders(int index) const {
  if (index < 0 || index >= Count())
    throw ETvlkCompress("%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders", {index});
  return *items_[std::size_t(index)];
}

// Takes ownership, and refuses a header with a blank name, also while an archive is being read.
void TFileHeaders::Add(std::unique_ptr<TFileHeader> header) {
  if (!header || !header->IsValid()) throw ETvlkCompress("Tried to add an invalid file header");
  items_.push_back(std::move(header));
}

void TFileHeaders::BuildFromList(const TStrings& items, bool keepExisting) {
  if (!keepExisting) Clear();
  for (int i = 0; i < items.Count(); ++i) {
    auto header = std::make_unique<TFileHeader>();
    header->BuildFromSource(items.Get(i));
    // The number is the line's place in Items, counted from 1.
    header->Record.SetEntryNumber(i + 1);
    Add(std::move(header));
  }
}

// The index holds positions in items_, so the three must be reset together.
void TFileHeaders::Clear() {
  items_.clear();
  byName_.clear();
  indexed_ = 0;
}

// First indexes the headers added since the last search, then looks the name up without regard to
// case. Text after the first semicolon is ignored.
int TFileHeaders::IndexOfName(const std::string& text) const {
  const std::string name = FirstField(text);
  for (; indexed_ < items_.size(); ++indexed_)
    byName_.emplace(LowerCase(items_[indexed_]->Record.SourceName()), int(indexed_));
  const auto found = byName_.find(LowerCase(name));
  // The hit is compared with the current name, because the header may have been renamed since it
  // was indexed.
  if (found != byName_.end() && SameText(items_[std::size_t(found->second)]->Record.SourceName(), name))
    return found->second;
  // A name changed after its header was indexed is still found, the slow way.
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[std::size_t(i)]->Record.SourceName(), name)) return i;
  return -1;
}

// Clears the old table before any check, so after an exception the table holds at most the headers
// read so far.
void TFileHeaders::ReadFrom(TStream& stream, std::int64_t offset) {
  Clear();
  const std::int64_t size = stream.Size();
  if (offset < 0 || offset > size) throw ETvlkCompress(kCannotReadCount);
  stream.SetPosition(offset);
  std::uint8_t prefix[kArchivePrefixSize];
  if (stream.Read(prefix, kArchivePrefixSize) != kArchivePrefixSize) throw ETvlkCompress(kCannotReadCount);
  const std::int32_t count = TvkGetInt32(prefix + TVK_PREFIX_COUNT);
  Spanned = prefix[TVK_PREFIX_SPANNED] != 0;

  // A count larger than the headers the file could hold is a damaged table, not a reason to allocate.
  const std::int64_t room = size - offset - kArchivePrefixSize;
  // Also refuses the count of -1 that an unfinished transfer leaves on disk 1.
  if (count < 0 || count > room / TFileHeaderRecord::kSize) throw ETvlkCompress(kCannotReadHeaders);

  std::int64_t position = offset + kArchivePrefixSize;
  for (std::int32_t i = 0; i < count; ++i) {
    if (position > size - TFileHeaderRecord::kSize) throw ETvlkCompress(kCannotReadHeaders);
    stream.SetPosition(position);
    auto header = std::make_unique<TFileHeader>();
    header->ReadFrom(stream);
    // Links count from the start of the archive, hence the added offset. The link is read before
    // Add takes the header away.
    const std::int64_t next = offset + header->Record.NextHeader();
    Add(std::move(header));
    // Only a chain that moves forward past the header just read can end; anything else is damage.
    if (i + 1 < count && next - position < TFileHeaderRecord::kSize) throw ETvlkCompress(kCannotReadHeaders);
    position = next;
  }
}

// Writes at the stream's current position, so the caller must place the stream first.
void WriteArchivePrefix(TStream& stream, std::int32_t count, bool spanned) {
  std::uint8_t prefix[kArchivePrefixSize];
  TvkPutInt32(prefix + TVK_PREFIX_COUNT, count);
  prefix[TVK_PREFIX_SPANNED] = spanned ? 1 : 0;
  if (stream.Write(prefix, kArchivePrefixSize) != kArchivePrefixSize) throw ETvlkCompress(kCannotWriteHeaders);
}

void TFileHeaders::WriteTo(TStream& stream) {
  stream.SetPosition(0);
  WriteArchivePrefix(stream, Count(), Spanned);
  // Without spanning, the headers lie among the entries' data, not in one table, so only the
  // prefix is rewritten.
  if (!Spanned) return;
  std::int32_t position = kArchivePrefixSize;
  for (auto& header : items_) {
    // Headers stand back to back here, so each link is the position just after its own header. The
    // records in memory are changed as well.
    header->Record.SetNextHeader(position + TFileHeaderRecord::kSize);
    header->WriteTo(stream);
    position += TFileHeaderRecord::kSize;
  }
}

std::int64_t TFileHeaders::TotalOriginal() const {
  // Sizes are 32-bit, but their sum may not be: two files of 1.5 GB already exceed that range.
  std::int64_t total = 0;
  for (const auto& header : items_) total += header->Record.OriginalSize();
  return total;
}

std::int64_t TFileHeaders::TotalCompressed() const {
  std::int64_t total = 0;
  for (const auto& header : items_) total += header->Record.CompressedSize();
  return total;
}

/*
 * Moves bytes between callers and either an open file or a growing block of memory, behind one
 * stream interface. The base class builds exact transfers, copying and a default size query on
 * Read, Write and Seek, which the derived streams supply. Those report a short transfer by its
 * count, and ReadBuffer and WriteBuffer turn it into an exception. The memory stream keeps its own
 * position beside the data and loads and saves files through a temporary file stream.
 */
#include "classlib/Streams.h"

#include <algorithm>
#include <cstring>

namespace {

// Largest piece CopyFrom moves at once: 100000 bytes go as 61440 and then 38560.
constexpr std::int64_t kCopyBuffer = 0xF000;

os::Origin ToOs(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return os::Origin::Begin;
    case TSeekOrigin::soCurrent: return os::Origin::Current;
    case TSeekOrigin::soEnd: return os::Origin::End;
  }
  return os::Origin::Begin;
}

os::Access AccessOf(unsigned mode) {
  // The low two bits hold the access mode; the unused value 3 falls back to reading.
  switch (mode & 3) {
    case fmOpenWrite: return os::Access::Write;
    case fmOpenReadWrite: return os::Access::ReadWrite;
    default: return os::Access::Read;
  }
}

os::Share ShareOf(unsigned mode) {
  switch (mode & 0xF0) {
    case fmShareExclusive: return os::Share::Exclusive;
    case fmShareDenyWrite: return os::Share::DenyWrite;
    case fmShareDenyRead: return os::Share::DenyRead;
    case fmShareDenyNone: return os::Share::DenyNone;
    default: return os::Share::Exclusive;  // compatibility mode behaves as exclusive for other openers
  }
}

os::File OpenFile(const std::string& fileName, unsigned mode) {
  // Compared as a whole before the masks are applied, since 0xFFFF would otherwise decode as read
  // access. Creating therefore takes no share flags.
  if (mode == fmCreate) {
    os::File f = os::File::Open(fileName, os::Access::ReadWrite, os::Share::Exclusive, os::Disposition::CreateAlways);
    if (!f) throw EFCreateError("Cannot create file %s", {fileName});
    return f;
  }
  os::File f = os::File::Open(fileName, AccessOf(mode), ShareOf(mode), os::Disposition::OpenExisting);
  if (!f) throw EFOpenError("Cannot open file %s", {fileName});
  return f;
}

}  // namespace

// Finds the size by seeking to the end, then restores the position for the caller.
std::int64_t TStream::Size() {
  std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
  std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A zero count skips the call, so an empty buffer's pointer is not passed on.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    // Size puts the position back, so the copy below still starts at 0. An empty source copies
    // nothing and returns 0.
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<char> buffer(std::size_t(std::min(count, kCopyBuffer)));
  std::int64_t left = count;
  while (left > 0) {
    std::int64_t n = std::min(left, kCopyBuffer);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t n = file_.Read(buffer, std::size_t(count));
  // A failed read counts as 0 bytes, which ReadBuffer reports as an error.
  return n < 0 ? 0 : n;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t n = file_.Write(buffer, std::size_t(count));
  return n < 0 ? 0 : n;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t position = file_.Seek(offset, ToOs(origin));
  if (position < 0) throw EStreamError("Stream seek error");
  return position;
}

std::int64_t THandleStream::Size() {
  const std::int64_t size = file_.Size();
  if (size < 0) throw EStreamError("Stream seek error");
  return size;
}

void THandleStream::SetSize(std::int64_t size) {
  // The end of the file is set at the current position, so the seek comes first; the position
  // stays at the new end.
  Seek(size, TSeekOrigin::soBeginning);
  if (!file_.SetEnd()) throw EStreamError("Stream write error");
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : THandleStream(OpenFile(fileName, mode)), fileName_(fileName) {}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  // With 10 bytes stored and the position at 8, a request for 5 returns 2.
  std::int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, std::size_t(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Growing fills any gap with zeros: 4 bytes stored, position 6 and 2 written give 8 bytes, with
  // bytes 4 and 5 zero. It can also move the data, so a pointer from Memory may no longer hold.
  if (position_ + count > Size()) data_.resize(std::size_t(position_ + count));
  std::memcpy(data_.data() + position_, buffer, std::size_t(count));
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : Size();
  // Positions past the end are accepted: Read then returns 0 and Write extends the data.
  if (base + offset < 0) throw EStreamError("Stream seek error");
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  // A negative size empties the stream, and shrinking pulls the position back to the new end.
  data_.resize(std::size_t(std::max<std::int64_t>(size, 0)));
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

// Replaces the contents with the whole source, wherever its position was, and leaves this stream
// at its start, ready for reading.
void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  std::int64_t size = stream.Size();
  SetSize(size);
  if (size != 0) stream.ReadBuffer(data_.data(), size);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// Writes all the data at the target's current position, without using or moving this stream's own.
void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

/*
 * Finds the version resource of a PE image by reading the file's bytes, and looks up values in it.
 * ReadVersionResource goes from the headers to the section table, then down the resource tree by
 * type, name and language to the data, each read passing through Image's bounds check. The block
 * it returns is what QueryVersionValue takes; that function parses the root node and follows a
 * backslash-separated path through FindChild. Damaged or missing structures give an empty result.
 */
#include "os/pe_version.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "os/os.h"
#include "os/os_text.h"
#include "os/pe_layout.h"

namespace os::pe {

namespace {

constexpr std::uint32_t kVersionType = 16;   // RT_VERSION
constexpr std::uint32_t kVersionName = 1;    // VS_VERSION_INFO
constexpr std::uint32_t kNeutral = 0;
constexpr std::uint32_t kUSEnglish = 0x0409;
// A version block's length is a 16-bit count; nothing past it can ever be queried.
constexpr std::uint64_t kMaxBlock = 0x10000;
// In a resource directory entry this bit marks a string name in the first field and a subdirectory
// in the second.
constexpr std::uint32_t kHighBit = 0x80000000u;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(TvkGetUInt16(p)); }
std::uint32_t U32(const std::uint8_t* p) { return TvkGetUInt32(p); }

// The image seen through its reader, with every read checked against its size first.
class Image {
 public:
  // Only a reference to the reader is kept, so the reader must outlive the Image.
  Image(std::uint64_t size, const ReadAt& read) : size_(size), read_(read) {}

  std::optional<std::vector<std::uint8_t>> Bytes(std::uint64_t offset, std::uint64_t count) const {
    // Comparing with what remains after offset avoids a sum that could wrap. It also comes before
    // the allocation, so a forged count cannot ask for more memory than the file's size.
    if (offset > size_ || count > size_ - offset) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    if (count != 0 && !read_(offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
  }

 private:
  std::uint64_t size_;
  const ReadAt& read_;
};

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
};

// Where an address of the loaded image lies in the file: only what a section holds in the file counts,
// as for an image opened as data.
std::optional<std::uint64_t> FileOffset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const auto& section : sections) {
    // The first test keeps the unsigned subtraction from wrapping. With a section at 0x3000
    // holding 0x200 bytes from file position 0x1400, address 0x3010 gives 0x1410.
    if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
      return std::uint64_t(section.rawPointer) + (rva - section.virtualAddress);
    }
  }
  return std::nullopt;
}

struct DirEntry {
  std::uint32_t name;
  std::uint32_t offset;
  bool named() const { return (name & kHighBit) != 0; }
  bool directory() const { return (offset & kHighBit) != 0; }
  // With the flag cleared, this is an offset from the start of the whole resource directory, not
  // from the directory that holds the entry.
  std::uint32_t target() const { return offset & ~kHighBit; }
};

// The entries of the resource directory at `offset` (from the start of the resource directory).
std::optional<std::vector<DirEntry>> Directory(const Image& image, std::uint64_t base, std::uint32_t offset) {
  const auto header = image.Bytes(base + offset, 16);
  if (!header) return std::nullopt;
  // Named entries and numbered ones are counted separately but stand in one array, so both counts
  // are added.
  const std::uint64_t count = std::uint64_t(U16(header->data() + 12)) + U16(header->data() + 14);
  const auto raw = image.Bytes(base + offset + 16, count * 8);  // at most 1 MiB, and only if the file has it
  if (!raw) return std::nullopt;
  std::vector<DirEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) entries.push_back({U32(raw->data() + i * 8), U32(raw->data() + i * 8 + 4)});
  return entries;
}

// The result points into the vector passed in, which must stay alive and unchanged while it is
// used.
const DirEntry* FindId(const std::vector<DirEntry>& entries, std::uint32_t id) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [id](const DirEntry& entry) { return !entry.named() && entry.name == id; });
  return found == entries.end() ? nullptr : &*found;
}

std::uint16_t FoldAscii(std::uint16_t unit) { return unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit; }

// ---------------------------------------------------------------------------------------------------
// Version blocks: nodes of {length, value length, type, UTF-16 key, value, children}, each part
// aligned to four bytes from the start of its node.

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Positions count from the start of the block, not of the node, so they index the block directly.
struct Node {
  std::size_t start;
  std::size_t end;  // the node's length, cut to what its parent holds
  std::size_t keyStart;
  std::size_t keyChars;
  std::size_t valueStart;
  std::size_t valueBytes;  // as declared; the value itself is cut to the node's end
  std::size_t childStart;
  bool text;
};

// The node at `start`, or nothing when its header or key does not fit below `limit`.
std::optional<Node> ParseNode(std::span<const std::uint8_t> block, std::size_t start, std::size_t limit) {
  if (start > limit || limit - start < 6) return std::nullopt;
  const std::uint8_t* p = block.data() + start;
  const std::size_t length = U16(p);
  // A declared length below the six header bytes puts the end before the key, which the loop below
  // then rejects.
  Node node{start, start + std::min(length, limit - start), start + 6, 0, 0, 0, 0, U16(p + 4) != 0};
  std::size_t at = node.keyStart;
  while (true) {
    if (at > node.end || node.end - at < 2) return std::nullopt;  // a key without its terminating zero
    if (U16(block.data() + at) == 0) break;
    at += 2;
  }
  node.keyChars = (at - node.keyStart) / 2;
  // For the 15-character key VS_VERSION_INFO this is 6 + 2 * 16 = 38, aligned to 40.
  node.valueStart = start + Align4(6 + 2 * (node.keyChars + 1));
  // A text node gives its value's length in UTF-16 units, a binary one in bytes.
  node.valueBytes = std::size_t(U16(p + 2)) * (node.text ? 2 : 1);
  // May lie past the node's end; FindChild then finds no children.
  node.childStart = node.valueStart + Align4(node.valueBytes);
  return node;
}

bool KeyIs(std::span<const std::uint8_t> block, const Node& node, std::u16string_view key) {
  // Equal lengths also keep the loop inside the key that ParseNode has measured.
  if (node.keyChars != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (FoldAscii(U16(block.data() + node.keyStart + 2 * i)) != FoldAscii(key[i])) return false;
  }
  return true;
}

std::optional<Node> FindChild(std::span<const std::uint8_t> block, const Node& parent, std::u16string_view key) {
  std::size_t at = parent.childStart;
  while (at < parent.end) {
    const auto child = ParseNode(block, at, parent.end);
    if (!child) return std::nullopt;
    if (KeyIs(block, *child, key)) return child;
    const std::size_t length = U16(block.data() + at);
    if (length == 0) return std::nullopt;  // a node that would never end the walk
    // Siblings start on aligned positions, while the declared length may leave out the padding: a
    // length of 37 moves on by 40.
    at += Align4(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadVersionResource(std::uint64_t size, const ReadAt& read) {
  const Image image(size, read);
  const auto dos = image.Bytes(0, 64);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
  const std::uint64_t peOffset = U32(dos->data() + TVK_PE_POINTER);
  const auto fileHeader = image.Bytes(peOffset, TVK_PE_OPTIONAL);
  if (!fileHeader) return std::nullopt;
  const std::uint32_t optionalSize = TvkGetUInt16(fileHeader->data() + TVK_PE_OPTIONAL_SIZE);
  // Read again in full, now that the file header has told the optional header's size.
  const auto headerBytes = image.Bytes(peOffset, TVK_PE_OPTIONAL + optionalSize);
  TvkPeHeaders headers;
  if (!headerBytes || !TvkParsePeHeaders(headerBytes->data(), std::uint32_t(headerBytes->size()), &headers))
    return std::nullopt;
  const std::uint32_t resourceEntry = TvkPeDirectoryAt(&headers, TVK_PE_DIRECTORY_RESOURCE);
  // The directory count is only a claim; the entry must also lie within the bytes read.
  if (resourceEntry == 0 || headerBytes->size() < resourceEntry + TVK_PE_DIRECTORY_SIZE) return std::nullopt;
  const std::uint32_t resourceRva = U32(headerBytes->data() + resourceEntry);

  // The section table follows the optional header directly, at the size the file header gives.
  const auto table =
      image.Bytes(peOffset + headerBytes->size(), std::uint64_t(headers.sectionCount) * TVK_PE_SECTION_SIZE);
  if (!table) return std::nullopt;
  std::vector<Section> sections;
  sections.reserve(headers.sectionCount);
  for (std::size_t i = 0; i < headers.sectionCount; ++i) {
    const std::uint8_t* s = table->data() + i * TVK_PE_SECTION_SIZE;
    sections.push_back({U32(s + 12), U32(s + 16), U32(s + 20)});
  }

  const auto base = FileOffset(sections, resourceRva);
  // A zero address means that the image names no resources, even if some section were to cover it.
  if (!base || resourceRva == 0) return std::nullopt;
  const auto types = Directory(image, *base, 0);
  const DirEntry* type = types ? FindId(*types, kVersionType) : nullptr;
  if (!type || !type->directory()) return std::nullopt;
  const auto names = Directory(image, *base, type->target());
  const DirEntry* name = names ? FindId(*names, kVersionName) : nullptr;
  if (!name || !name->directory()) return std::nullopt;
  const auto languages = Directory(image, *base, name->target());
  if (!languages || languages->empty()) return std::nullopt;
  // Language-neutral data is preferred, then US English, then whatever stands first.
  const DirEntry* language = FindId(*languages, kNeutral);
  if (!language) language = FindId(*languages, kUSEnglish);
  if (!language) language = &languages->front();
  if (language->directory()) return std::nullopt;

  const auto entry = image.Bytes(*base + language->target(), 16);
  if (!entry) return std::nullopt;
  // Unlike the offsets within the tree, the data's position is an address of the loaded image, so
  // it goes through the sections again.
  const auto dataOffset = FileOffset(sections, U32(entry->data()));
  const std::uint32_t dataSize = U32(entry->data() + 4);
  if (!dataOffset || dataSize == 0) return std::nullopt;
  auto data = image.Bytes(*dataOffset, std::min<std::uint64_t>(dataSize, kMaxBlock));
  // version.dll refuses the 16-bit layout of old NE files (its key starts where the type would be).
  if (data && data->size() >= 6 && (*data)[4] >= ' ' && data->size() >= U16(data->data())) return std::nullopt;
  return data;
}

std::optional<std::vector<std::uint8_t>> ReadVersionResource(const std::string& path) {
  File file = File::Open(path, Access::Read, Share::DenyNone, Disposition::OpenExisting);
  if (!file) return std::nullopt;
  const std::int64_t size = file.Size();
  if (size < 0) return std::nullopt;
  return ReadVersionResource(static_cast<std::uint64_t>(size), [&file](std::uint64_t offset, void* buffer,
                                                                        std::size_t count) {
    // A short read counts as failure, so a block is never returned with a part left unfilled.
    return file.Seek(static_cast<std::int64_t>(offset), Origin::Begin) == static_cast<std::int64_t>(offset) &&
           file.Read(buffer, count) == static_cast<std::int64_t>(count);
  });
}

std::optional<std::string> QueryVersionValue(std::span<const std::uint8_t> block, const std::string& subBlock) {
  auto node = ParseNode(block, 0, block.size());
  const auto path = Utf16FromUtf8(subBlock);
  // The node test must come first: a parsed node proves that the block has the six header bytes,
  // so block[4] exists.
  if (!node || block[4] >= ' ' || !path) return std::nullopt;
  for (std::size_t at = 0; at < path->size();) {
    const std::size_t slash = std::min(path->find(u'\\', at), path->size());
    // Empty parts are skipped, so a leading or doubled backslash does no harm, and "\" alone gives
    // the root's own value.
    if (slash > at) {
      node = FindChild(block, *node, std::u16string_view(*path).substr(at, slash - at));
      if (!node) return std::nullopt;
    }
    at = slash + 1;
  }

  // Both ends are clamped because the declared value may start or run past the node.
  const std::size_t begin = std::min(node->valueStart, node->end);
  const std::size_t end = begin + std::min(node->valueBytes, node->end - begin);
  if (!node->text) return std::string(block.begin() + begin, block.begin() + end);
  std::u16string text;
  // An odd last byte is dropped; a terminating zero counted in the value's length stays in the
  // text.
  for (std::size_t at = begin; end - at >= 2; at += 2) text += char16_t(U16(block.data() + at));
  return Utf8FromUtf16(text, Malformed::Replace);
}

}  // namespace os::pe

#include "archive/routines_DigestList.h"

#include <algorithm>
#include <cctype>

#include "classlib/SysUtils.h"

namespace {

std::string Normalized(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<TDigestEntry> ParseLine(const std::string& line) {
  constexpr std::size_t kHex = 2 * std::tuple_size_v<os::Sha256Digest>;
  TDigestEntry entry;
  if (line.size() < kHex + 4 || line[kHex] != ' ') return std::nullopt;
  for (std::size_t i = 0; i < entry.digest.size(); ++i) {
    const int high = HexValue(line[2 * i]), low = HexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    entry.digest[i] = std::uint8_t(high * 16 + low);
  }
  std::size_t at = kHex + 1;
  const std::size_t digits = at;
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && at - digits < 18)
    entry.size = entry.size * 10 + (line[at++] - '0');
  if (at == digits || at >= line.size() || line[at] != ' ' || at + 1 == line.size()) return std::nullopt;
  entry.path = Normalized(line.substr(at + 1));
  return entry;
}

}  // namespace

void TDigestList::Add(const TDigestEntry& entry) {
  TDigestEntry added = entry;
  added.path = Normalized(entry.path);
  for (TDigestEntry& present : entries_)
    if (SameText(present.path, added.path)) {
      present = added;
      return;
    }
  entries_.push_back(added);
}

const TDigestEntry* TDigestList::Find(const std::string& path) const {
  const std::string wanted = Normalized(path);
  for (const TDigestEntry& entry : entries_)
    if (SameText(entry.path, wanted)) return &entry;
  return nullptr;
}

std::string TDigestList::Text() const {
  std::string text;
  for (const TDigestEntry& entry : entries_)
    text += DigestHex(entry.digest) + " " + std::to_string(entry.size) + " " + entry.path + "\r\n";
  return text;
}

std::optional<TDigestList> TDigestList::Parse(const std::string& text) {
  TDigestList list;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    const std::optional<TDigestEntry> entry = ParseLine(line);
    if (!entry) return std::nullopt;
    list.Add(*entry);
  }
  return list;
}

std::string DigestHex(const os::Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

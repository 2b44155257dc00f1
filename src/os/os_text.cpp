/*
 * Converts between UTF-8 and UTF-16 and prepares paths and batch files for the system. Both UTF-8
 * readers, Utf16FromUtf8 and IsUtf8, step through NextFromUtf8, which reports a fault as kBad and
 * still advances, so their loops end on any input. The caller's Malformed choice decides whether a
 * fault ends a conversion through Refused or becomes U+FFFD. The functions share no state apart
 * from the system's last error.
 */
#include "os/os_text.h"

#include <algorithm>

#include "os/os.h"

namespace os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies past U+10FFFF, so no decoded character can be mistaken for it.
constexpr char32_t kBad = 0xFFFFFFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point at Text[At], moving At past it; kBad (moving At past the longest prefix that could
// have begun a well-formed sequence, as Unicode asks of a replacement) when there is none.
char32_t NextFromUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The lead is consumed without a bounds check: the caller must ensure that At is below the
  // text's size.
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  std::size_t length;
  char32_t c;
  // The second byte's range is narrower for some leads: that is what excludes overlong forms, encoded
  // surrogates and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kBad;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at >= text.size()) return kBad;
    const unsigned char next = byte(at);
    // At stays on the offending byte, which is decoded afresh: E2 82 41 gives one fault, then "A".
    if (next < low || next > high) return kBad;
    low = 0x80, high = 0xBF;
    // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    c = (c << 6) | (next & 0x3F);
    ++at;
  }
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

template <typename T>
std::optional<T> Refused() {
  SetLastError(kErrorNoUnicodeTranslation);
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> Utf16FromUtf8(std::string_view text, Malformed malformed) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = NextFromUtf8(text, at);
    if (c == kBad) {
      if (malformed == Malformed::Refuse) return Refused<std::u16string>();
      c = kReplacement;
    }
    if (c < 0x10000) {
      out += char16_t(c);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits, 0x3D, give D83D and the lower
      // ten, 0x200, give DE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view text, Malformed malformed) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
      // The increment consumes the low surrogate as well, or the next round would take it for an
      // unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++at] - 0xDC00);
    } else if (IsSurrogate(c)) {
      if (malformed == Malformed::Refuse) return Refused<std::string>();
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string ExtendedLengthPath(std::u16string path) {
  // Prefixed paths must leave here, since they also begin with the two backslashes tested for
  // below and would be prefixed again.
  if (path.size() < kPlainPathLimit || path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) return path;
  if (path.size() > 2 && path[1] == u':' && path[2] == u'\\') return u"\\\\?\\" + path;
  if (path.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (NextFromUtf8(text, at) == kBad) return false;
  }
  return true;
}

std::string Utf8BatchFile(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The switch's own line is read before it takes effect: it is ASCII.
  return ascii ? std::string(text) : "@CHCP 65001 >NUL\r\n" + std::string(text);
}

}  // namespace os

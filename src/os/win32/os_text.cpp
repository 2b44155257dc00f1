// Where the kit's UTF-8 meets the system: UTF-16 for the NT family, the code page for the 95 family.
#include "os/win32/win.h"

namespace os {

namespace win32 {

namespace {

std::wstring WideFromAnsi(std::string_view text) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::string MultiByteFromWide(UINT codePage, std::wstring_view wide) {
  const int size = int(wide.size());
  const int length = ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(std::size_t(length > 0 ? length : 0), '\0');
  if (length > 0) ::WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// A path long enough to need it in the form that lifts the length limit, made full first.
std::wstring LongPathForm(const std::wstring& path) {
  if (path.size() < kPlainPathLimit) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  const std::u16string extended = ExtendedLengthPath(std::u16string(full.begin(), full.begin() + length));
  return std::wstring(extended.begin(), extended.end());
}

}  // namespace

bool NtFamily() {
  static const bool nt = (::GetVersion() & 0x80000000u) == 0;
  return nt;
}

std::optional<std::wstring> Wide(std::string_view text, Malformed malformed) {
  const auto wide = Utf16FromUtf8(text, malformed);
  if (!wide) return std::nullopt;
  return std::wstring(wide->begin(), wide->end());
}

std::optional<std::string> Utf8(std::wstring_view text, Malformed malformed) {
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()), malformed);
}

std::optional<std::string> Ansi(std::string_view text, Malformed malformed) {
  const auto wide = Wide(text, malformed);
  if (!wide) return std::nullopt;
  std::string ansi = MultiByteFromWide(CP_ACP, *wide);
  // What the code page holds comes back unchanged; a best fit ("L" for "Ł") or a "?" does not. The
  // round trip tells on every system, including those that know no flag to forbid best fits.
  if (malformed == Malformed::Refuse && WideFromAnsi(ansi) != *wide) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return std::nullopt;
  }
  return ansi;
}

SystemText::SystemText(std::string_view text, Kind kind, Malformed malformed) {
  if (NtFamily()) {
    auto wide = Wide(text, malformed);
    if (!wide) return;
    wide_ = kind == Path ? LongPathForm(*wide) : std::move(*wide);
  } else {
    auto ansi = Ansi(text, malformed);
    if (!ansi) return;
    ansi_ = std::move(*ansi);
  }
  valid_ = true;
}

std::optional<std::string> SystemTextFrom(WideTextCall wideCall, AnsiTextCall ansiCall, const SystemText* name) {
  for (DWORD size = MAX_PATH + 1;; size *= 2) {
    if (NtFamily()) {
      std::wstring buffer(size, L'\0');
      const DWORD length = wideCall(name, buffer.data(), size);
      if (length == 0) return std::nullopt;
      if (length < size) return Utf8(std::wstring_view(buffer.data(), length));
    } else {
      std::string buffer(size, '\0');
      const DWORD length = ansiCall(name, buffer.data(), size);
      if (length == 0) return std::nullopt;
      if (length < size) return Utf8FromAnsi(std::string_view(buffer.data(), length));
    }
    if (size >= 0x10000) return std::nullopt;  // longer than any path or name the system keeps
  }
}

}  // namespace win32

std::string Utf8FromAnsi(std::string_view text) {
  return win32::Utf8(win32::WideFromAnsi(text), Malformed::Replace).value_or(std::string());
}

std::string BatchFileText(std::string_view text) {
  if (win32::NtFamily()) return Utf8BatchFile(text);
  return win32::MultiByteFromWide(CP_OEMCP, win32::Wide(text, Malformed::Replace).value_or(std::wstring()));
}

std::optional<std::string> Utf8FromCodePage(std::string_view bytes, std::uint32_t codePage) {
  if (bytes.empty()) return std::string();
  const int size = int(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(std::size_t(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return win32::Utf8(wide, Malformed::Replace);
}

}  // namespace os

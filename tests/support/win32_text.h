// The tests' text is UTF-8, as the kit's is; the system's W calls take UTF-16. Shared by the test
// support and the UI driver, which does without the kit.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace tvktest {

inline std::wstring Wide(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(std::max(0, ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(),
                                                int(wide.size()))));
  return wide;
}

inline std::string Utf8(std::wstring_view text) {
  std::string utf8(text.size() * 3, '\0');
  utf8.resize(std::max(0, ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(),
                                                int(utf8.size()), nullptr, nullptr)));
  return utf8;
}

}  // namespace tvktest

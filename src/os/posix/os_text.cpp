// Code pages through the C library's iconv, which knows every Windows code page by the name "CP<n>".
#include <iconv.h>

#include <cerrno>
#include <string>

#include "os/os_text.h"
#include "os/posix/posix_internal.h"
#include "os/scope_exit.h"

namespace os {

std::optional<std::string> Utf8FromCodePage(std::string_view bytes, std::uint32_t codePage) {
  iconv_t converter = ::iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return posix::Fail(kErrorInvalidParameter, std::optional<std::string>{});
  const ScopeExit close([&] { ::iconv_close(converter); });
  std::string out;
  std::string input(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t done = ::iconv(converter, &in, &inLeft, &to, &toLeft);
    out.append(buffer, to);
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not define, or a lead byte at the end without its trail.
      out += "\xEF\xBF\xBD";
      ++in, --inLeft;
    }
  }
  return out;
}

std::string Utf8FromAnsi(std::string_view text) { return Utf8FromCodePage(text, 1252).value_or(std::string()); }

// The stand-in's command interpreter is taken for the NT family's.
std::string BatchFileText(std::string_view text) { return Utf8BatchFile(text); }

}  // namespace os

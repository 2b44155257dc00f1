// <windows.h> for the code that calls Win32 (src/os/win32, the GUI back end, the app, the Windows tests),
// without the A/W macros whose names the kit's own functions share: that code calls the W and A forms by
// name, through the text conversions below.
#pragma once

#include <windows.h>

#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory
#undef WritePrivateProfileString
#undef MessageBox
#undef RegDeleteKey
#undef PostMessage
#undef TextOut

#include <string>
#include <string_view>

#include "os/os.h"
#include "os/os_text.h"

namespace os::win32 {

// Whether the system is of the NT family, whose W calls take UTF-16. The Windows 95 family has A calls
// only, in the system's code page.
bool NtFamily();

// The kit's text as the W calls take it; nothing (LastError() ERROR_NO_UNICODE_TRANSLATION) when it is
// not well-formed, unless it is only meant for the eye (Malformed::Replace).
std::optional<std::wstring> Wide(std::string_view text, Malformed malformed = Malformed::Refuse);
// A W call's text as the kit holds it; nothing (ERROR_NO_UNICODE_TRANSLATION) for a lone surrogate,
// unless it is only meant for the eye.
std::optional<std::string> Utf8(std::wstring_view text, Malformed malformed = Malformed::Refuse);
// The kit's text in the system's code page, for the 95 family's A calls: nothing
// (ERROR_NO_UNICODE_TRANSLATION) when the code page cannot hold it exactly, or, meant for the eye, with
// the system's stand-ins for what it cannot hold.
std::optional<std::string> Ansi(std::string_view text, Malformed malformed = Malformed::Refuse);

// A name (a path, a key, a value name) or a text in the form the system's calls take: UTF-16 for the NT
// family's W calls, where a full path too long for the plain form is given in the "\\?\" form; the
// system's code page for the 95 family's A calls. False (LastError() ERROR_NO_UNICODE_TRANSLATION) when
// it cannot be given whole; the caller then fails as the system would:
//
//   const SystemText name(path);
//   return name && (NtFamily() ? ::DeleteFileW(name.W()) : ::DeleteFileA(name.A()));
class SystemText {
 public:
  enum Kind { Path, Plain };
  explicit SystemText(std::string_view text, Kind kind = Path, Malformed malformed = Malformed::Refuse);
  explicit operator bool() const { return valid_; }
  const wchar_t* W() const { return wide_.c_str(); }
  const char* A() const { return ansi_.c_str(); }
  // For calls that take an optional name: null for an empty text.
  const wchar_t* WOrNull() const { return wide_.empty() ? nullptr : W(); }
  const char* AOrNull() const { return ansi_.empty() ? nullptr : A(); }

 private:
  bool valid_ = false;
  std::wstring wide_;
  std::string ansi_;
};

// Text a system call writes into a buffer, as UTF-8: the call, given Name (or null) and a buffer of Size
// characters, answers the length it wrote or, when the buffer is too small, a larger size to try again
// with (GetTempPath, GetCurrentDirectory, GetFullPathName, GetModuleFileName); 0 when it fails. The W call
// on the NT family, the A call on the 95 family. Nothing when the call fails or its answer is not
// well-formed.
using WideTextCall = DWORD (*)(const SystemText* name, wchar_t* buffer, DWORD size);
using AnsiTextCall = DWORD (*)(const SystemText* name, char* buffer, DWORD size);
std::optional<std::string> SystemTextFrom(WideTextCall wideCall, AnsiTextCall ansiCall, const SystemText* name = nullptr);

// FILETIME (UTC) to a local TDateTime and back.
TDateTime FileTimeToDateTime(const FILETIME& utc);
bool DateTimeToFileTime(TDateTime local, FILETIME& utc);

}  // namespace os::win32

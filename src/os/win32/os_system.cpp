#include "os/win32/win.h"

namespace os {

using win32::NtFamily;
using win32::SystemText;
using win32::SystemTextFrom;

std::optional<std::string> TempPath() {
  return SystemTextFrom([](const SystemText*, wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); },
                        [](const SystemText*, char* buffer, DWORD size) { return ::GetTempPathA(size, buffer); });
}

bool EnvironmentFlag(const char* name) { return ::GetEnvironmentVariableA(name, nullptr, 0) > 1; }

std::optional<std::string> TempFileName(const std::string& dir, const std::string& prefix, unsigned unique) {
  const SystemText folder(dir, SystemText::Plain), start(prefix, SystemText::Plain);
  if (!folder || !start) return std::nullopt;
  // The system writes at most MAX_PATH characters here, and takes no longer folder.
  if (NtFamily()) {
    wchar_t buffer[MAX_PATH + 1];
    if (::GetTempFileNameW(folder.W(), start.W(), unique, buffer) == 0) return std::nullopt;
    return win32::Utf8(buffer);
  }
  char buffer[MAX_PATH + 1];
  if (::GetTempFileNameA(folder.A(), start.A(), unique, buffer) == 0) return std::nullopt;
  return Utf8FromAnsi(buffer);
}

std::string ModuleFileName() {
  // A name cut to the buffer comes back as long as the buffer: SystemTextFrom then tries a larger one.
  return SystemTextFrom(
             [](const SystemText*, wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); },
             [](const SystemText*, char* buffer, DWORD size) { return ::GetModuleFileNameA(nullptr, buffer, size); })
      .value_or(std::string());
}

std::vector<std::string> CommandLineArguments() {
  // What the user typed reaches the kit whole, whatever its script: a character the command line cannot
  // carry as UTF-8 (a lone surrogate) is shown as U+FFFD, and then names nothing that exists.
  std::vector<std::string> parts =
      SplitCommandLine(NtFamily() ? win32::Utf8(::GetCommandLineW(), Malformed::Replace).value_or(std::string())
                                  : Utf8FromAnsi(::GetCommandLineA()));
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

std::optional<std::string> ShortPathName(const std::string& path) {
  const SystemText name(path);
  if (!name) return std::nullopt;
  auto shortName = SystemTextFrom(
      [](const SystemText* path, wchar_t* buffer, DWORD size) { return ::GetShortPathNameW(path->W(), buffer, size); },
      [](const SystemText* path, char* buffer, DWORD size) { return ::GetShortPathNameA(path->A(), buffer, size); },
      &name);
  // A long path went in as "\\?\..."; the short one comes back in that form, which the kit does not use.
  if (shortName && shortName->rfind("\\\\?\\", 0) == 0 && path.rfind("\\\\?\\", 0) != 0) {
    if (shortName->rfind("\\\\?\\UNC\\", 0) == 0) shortName->replace(0, 8, "\\\\");
    else shortName->erase(0, 4);
  }
  return shortName;
}

std::optional<std::string> WindowsDirectory() {
  return SystemTextFrom([](const SystemText*, wchar_t* buffer, DWORD size) -> DWORD { return ::GetWindowsDirectoryW(buffer, size); },
                        [](const SystemText*, char* buffer, DWORD size) -> DWORD { return ::GetWindowsDirectoryA(buffer, size); });
}

std::optional<std::string> SystemDirectory() {
  return SystemTextFrom([](const SystemText*, wchar_t* buffer, DWORD size) -> DWORD { return ::GetSystemDirectoryW(buffer, size); },
                        [](const SystemText*, char* buffer, DWORD size) -> DWORD { return ::GetSystemDirectoryA(buffer, size); });
}

std::optional<VersionInfo> WindowsVersion() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;  // the 148-byte record every Windows version accepts
  if (!::GetVersionExA(&info)) return std::nullopt;
  return VersionInfo{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId,
                     Utf8FromAnsi(info.szCSDVersion)};
}

std::optional<bool> ProcessElevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // Windows before 6.0 does not know the question.
  const bool known = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  ::CloseHandle(token);
  if (!known) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file) {
  const SystemText names[] = {SystemText(section, SystemText::Plain), SystemText(key, SystemText::Plain),
                              SystemText(value, SystemText::Plain), SystemText(file)};
  for (const SystemText& text : names)
    if (!text) return false;
  return NtFamily() ? ::WritePrivateProfileStringW(names[0].W(), names[1].W(), names[2].W(), names[3].W())
                    : ::WritePrivateProfileStringA(names[0].A(), names[1].A(), names[2].A(), names[3].A());
}

std::uint32_t TickCount() { return ::GetTickCount(); }

TDateTime Now() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  FILETIME local, utc;
  ::SystemTimeToFileTime(&st, &local);
  ::LocalFileTimeToFileTime(&local, &utc);
  return win32::FileTimeToDateTime(utc);
}

std::uint16_t UserDefaultLangID() { return ::GetUserDefaultLangID(); }

int CompareTextLocale(const std::string& a, const std::string& b) {
  // Meant for ordering, not for naming: a fault in either text compares as U+FFFD.
  const SystemText first(a, SystemText::Plain, Malformed::Replace), second(b, SystemText::Plain, Malformed::Replace);
  const int r = NtFamily() ? ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, first.W(), -1, second.W(), -1)
                           : ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, first.A(), -1, second.A(), -1);
  return r - CSTR_EQUAL;
}

}  // namespace os

#include <ole2.h>
#include <shellapi.h>

#include "os/win32/win.h"

namespace os {

using win32::NtFamily;
using win32::SystemText;

namespace {

// Starts a command line with the given show state and creation flags: the new process's handle (its
// thread's closed), or null when it could not start.
HANDLE Start(const std::string& commandLine, int show, DWORD flags) {
  const SystemText line(commandLine, SystemText::Plain);
  if (!line) return nullptr;
  PROCESS_INFORMATION process{};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = WORD(show);
  // STARTUPINFOA differs only in the types of the texts it points to, and this one points to none.
  // CreateProcess may write into the command line: it gets a copy.
  std::wstring wide = line.W();
  std::string ansi = line.A();
  const BOOL started =
      NtFamily() ? ::CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                                    &process)
                 : ::CreateProcessA(nullptr, ansi.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                    reinterpret_cast<STARTUPINFOA*>(&startup), &process);
  if (!started) return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

unsigned WinExec(const std::string& commandLine, int show) {
  if (!NtFamily()) {
    const SystemText line(commandLine, SystemText::Plain);
    return line ? ::WinExec(line.A(), UINT(show)) : 0;
  }
  // WinExec's own answer: 32 or more when it started, else the reason, as an error code below 32.
  if (HANDLE process = Start(commandLine, show, 0)) {
    ::CloseHandle(process);
    return 33;
  }
  const DWORD error = ::GetLastError();
  return error < 32 ? unsigned(error) : 0;
}

bool StartHidden(const std::string& commandLine) {
  if (HANDLE process = Start(commandLine, SW_HIDE, CREATE_NO_WINDOW)) {
    ::CloseHandle(process);
    return true;
  }
  return WinExec(commandLine, SW_HIDE) >= 32;
}

std::optional<std::uint32_t> RunAndWait(const std::string& commandLine, int show, std::uint32_t timeoutMs) {
  HANDLE process = Start(commandLine, show, 0);
  if (process == nullptr) return std::nullopt;
  std::optional<std::uint32_t> result;
  DWORD code = 0;
  if (::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code)) result = code;
  ::CloseHandle(process);
  return result;
}

std::optional<std::uint32_t> RunElevatedAndWait(const std::string& program, const std::string& parameters) {
  // Elevation is the NT family's (6.0 on). Shell32 is loaded for the runs that need it only.
  const auto execute = reinterpret_cast<decltype(&::ShellExecuteExW)>(SystemExport("shell32.dll", "ShellExecuteExW"));
  const SystemText file(program), arguments(parameters, SystemText::Plain);
  if (execute == nullptr || !file || !arguments) return std::nullopt;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.W();
  info.lpParameters = arguments.W();
  info.nShow = SW_SHOWNORMAL;
  if (!execute(&info)) return std::nullopt;
  if (info.hProcess == nullptr) {  // handed to a running program: nothing to wait for
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return std::nullopt;
  }
  std::optional<std::uint32_t> result;
  DWORD code = 0;
  if (::WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(info.hProcess, &code))
    result = code;
  ::CloseHandle(info.hProcess);
  return result;
}

std::uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

bool ProcessRunning(std::uint32_t id) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

SystemLock SystemLock::Take(const std::string& name, std::uint32_t waitMs) {
  // "Global\" is the namespace every session sees. Systems before the terminal services have only one
  // and refuse the prefix; a mutex that exists but may not be opened is another user's, and held.
  const SystemText global("Global\\" + name, SystemText::Plain), local(name, SystemText::Plain);
  if (!global || !local) return SystemLock();
  const auto create = [](const SystemText& text) {
    return NtFamily() ? ::CreateMutexW(nullptr, FALSE, text.W()) : ::CreateMutexA(nullptr, FALSE, text.A());
  };
  HANDLE mutex = create(global);
  if (mutex == nullptr && ::GetLastError() != ERROR_ACCESS_DENIED) mutex = create(local);
  if (mutex == nullptr) return SystemLock();
  // A holder that ended without letting go abandoned it: the lock is this one's all the same.
  const DWORD waited = ::WaitForSingleObject(mutex, waitMs);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return SystemLock(reinterpret_cast<std::intptr_t>(mutex));
  ::CloseHandle(mutex);
  ::SetLastError(waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : ::GetLastError());
  return SystemLock();
}

void SystemLock::Release() {
  if (handle_ == 0) return;
  ::ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = 0;
}

namespace {

HMODULE LoadWith(const SystemText& name, DWORD flags) {
  return NtFamily() ? ::LoadLibraryExW(name.W(), nullptr, flags) : ::LoadLibraryExA(name.A(), nullptr, flags);
}

}  // namespace

Module Module::Load(const std::string& path) {
  const SystemText name(path);
  HMODULE module = name ? LoadWith(name, 0) : nullptr;
  return module != nullptr ? Module(reinterpret_cast<std::uintptr_t>(module)) : Module();
}

Module Module::LoadComponent(const std::string& path) {
  constexpr DWORD kSearchBesideAndSystem = 0x00000100 | 0x00000800;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR, _SYSTEM32
  const SystemText name(path);
  if (!name) return Module();
  HMODULE module = LoadWith(name, kSearchBesideAndSystem);
  // Systems that predate these flags refuse them as a bad parameter.
  if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadWith(name, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module != nullptr ? Module(reinterpret_cast<std::uintptr_t>(module)) : Module();
}

void Module::Free() {
  if (handle_ != 0) {
    ::FreeLibrary(reinterpret_cast<HMODULE>(handle_));
    handle_ = 0;
  }
}

std::optional<std::int32_t> Module::CallExport(const std::string& name) {
  using Export = HRESULT(STDAPICALLTYPE*)();
  FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name.c_str());
  if (address == nullptr) return std::nullopt;
  return std::int32_t(reinterpret_cast<Export>(reinterpret_cast<void*>(address))());
}

void* Module::Export(const std::string& name) const {
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name.c_str()));
}

void* SystemExport(const char* library, const char* name) {
  // The system's own libraries, named in ASCII: the A calls take such a name on every system.
  HMODULE module = ::GetModuleHandleA(library);
  if (module == nullptr) module = ::LoadLibraryA(library);
  return module != nullptr ? reinterpret_cast<void*>(::GetProcAddress(module, name)) : nullptr;
}

bool RestrictLibrarySearch() {
  // Windows 7 with KB2533623 and later know the search flags; older systems still drop the current directory.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto setDefault =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(SystemExport("kernel32.dll", "SetDefaultDllDirectories"));
  const bool noCurrentDirectory = ::SetDllDirectoryA("") != 0;
  return setDefault != nullptr ? setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */) != 0 : noCurrentDirectory;
}

bool RestartWindows(bool enableShutdownPrivilege) {
  if (enableShutdownPrivilege) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool enabled = ::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
                         ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                         ::GetLastError() == ERROR_SUCCESS;
    ::CloseHandle(token);
    if (!enabled) return false;
  }
  return ::ExitWindowsEx(EWX_REBOOT, 0) != 0;
}

OleScope::OleScope() {
  const auto initialize = reinterpret_cast<decltype(&::OleInitialize)>(SystemExport("ole32.dll", "OleInitialize"));
  initialised_ = initialize != nullptr && SUCCEEDED(initialize(nullptr));
}

OleScope::~OleScope() {
  if (initialised_) reinterpret_cast<decltype(&::OleUninitialize)>(SystemExport("ole32.dll", "OleUninitialize"))();
}

}  // namespace os

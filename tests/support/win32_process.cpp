/*
 * Starts programs and keeps each one's handle in a Process, which owns it and can be moved but not
 * copied. Terminate is the one place that closes the handle; the destructor, the move assignment
 * and RunAndWait all go through it, and it may be called repeatedly because it clears the handle.
 * The rest are helpers for polling, for finding the test program's folder and for resetting the
 * DLL search.
 */
#include "support/win32_process.h"

#include <windows.h>

#include <iterator>
#include <vector>

#include "support/win32_text.h"

namespace tvktest {

std::optional<unsigned long> RunAndWait(const std::string& commandLine, unsigned long timeoutMs) {
  Process process = StartProcess(commandLine);
  std::optional<unsigned long> code = process.Wait(timeoutMs);
  process.Terminate();  // ends the program when the wait ran out
  return code;
}

Process::~Process() { Terminate(); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The program held so far is ended first; otherwise its handle would leak and it would run on.
    Terminate();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

std::optional<unsigned long> Process::Wait(unsigned long timeoutMs) const {
  DWORD code = 0;
  // The exit code is asked for only after the wait succeeded, since a running program would report
  // STILL_ACTIVE (259) as its code.
  if (!handle_ || ::WaitForSingleObject(handle_, timeoutMs) != WAIT_OBJECT_0 || !::GetExitCodeProcess(handle_, &code))
    return std::nullopt;
  return code;
}

void Process::Terminate() {
  if (!handle_) return;
  // A wait of 0 ms only asks whether the program has ended. TerminateProcess returns before the
  // process is gone, hence the second wait, of at most 5 seconds.
  if (::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) {
    ::TerminateProcess(handle_, 1);
    ::WaitForSingleObject(handle_, 5000);
  }
  ::CloseHandle(handle_);
  handle_ = nullptr;
}

Process StartProcess(const std::string& commandLine, const std::string& directory, const std::string& environment) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets a modifiable copy. The null
  // characters inside the environment block survive because Wide goes by length.
  std::wstring line = Wide(commandLine), folder = Wide(directory), block = Wide(environment);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.empty() ? nullptr : block.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                        &process))
    return Process();
  ::CloseHandle(process.hThread);
  return Process(process.hProcess);
}

bool PollFor(const std::function<bool()>& condition, unsigned long timeoutMs) {
  // Counts only the sleeps, so a slow condition stretches the total time. The condition is asked
  // once more after the last sleep, and at least once with a timeout of 0.
  for (unsigned long waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    ::Sleep(50);
  }
  return condition();
}

std::string ProgramDir() {
  wchar_t buffer[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  const std::string path = Utf8(std::wstring_view(buffer, n));
  return path.substr(0, path.rfind('\\') + 1);
}

unsigned long Process::Id() const { return handle_ != nullptr ? ::GetProcessId(handle_) : 0; }

void UnrestrictLibrarySearch() {
  using SetDefaultFn = BOOL(WINAPI*)(DWORD);
  // Looked up at run time, so the program also loads where kernel32 does not export this function.
  auto setDefault = reinterpret_cast<SetDefaultFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(0x00001000);  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
  ::SetDllDirectoryA(nullptr);
}

}  // namespace tvktest

// Windows programs and libraries cannot run in the native build: every start and load fails. The
// processes are the host's.
#include <cerrno>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

#include "os/os.h"
#include "os/posix/posix_internal.h"

namespace os {

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool ProcessRunning(std::uint32_t id) {
  return id != 0 && (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}

unsigned WinExec(const std::string&, int) {
  os::SetLastError(kErrorCallNotImplemented);
  return 0;
}

bool StartHidden(const std::string&) {
  os::SetLastError(kErrorCallNotImplemented);
  return false;
}

std::optional<std::uint32_t> RunAndWait(const std::string&, int, std::uint32_t) {
  os::SetLastError(kErrorCallNotImplemented);
  return std::nullopt;
}

std::optional<std::uint32_t> RunElevatedAndWait(const std::string&, const std::string& parameters) {
  const char* answer = std::getenv("TVK_RUNAS");
  if (answer == nullptr) return posix::Fail(kErrorCallNotImplemented, std::optional<std::uint32_t>{});
  if (std::string(answer) == "refuse") return posix::Fail(kErrorCancelled, std::optional<std::uint32_t>{});
  ::setenv("TVK_RUNAS_PARAMETERS", parameters.c_str(), 1);
  return static_cast<std::uint32_t>(std::strtoul(answer, nullptr, 10));
}

Module Module::Load(const std::string&) {
  os::SetLastError(kErrorCallNotImplemented);
  return Module();
}

Module Module::LoadComponent(const std::string& path) { return Load(path); }

void Module::Free() { handle_ = 0; }

std::optional<std::int32_t> Module::CallExport(const std::string&) { return std::nullopt; }

void* Module::Export(const std::string&) const { return nullptr; }

void* SystemExport(const char*, const char*) { return nullptr; }  // no Windows libraries natively

bool RestrictLibrarySearch() { return true; }  // nothing is loaded by name natively

bool RestartWindows(bool) {
  os::SetLastError(kErrorCallNotImplemented);
  return false;
}

OleScope::OleScope() = default;
OleScope::~OleScope() = default;

}  // namespace os

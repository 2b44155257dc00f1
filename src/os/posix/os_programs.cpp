// Windows programs and libraries cannot run in the native build: every start and load fails. The
// processes are the host's.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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

SystemLock SystemLock::Take(const std::string& name, std::uint32_t waitMs) {
  // An exclusive lock on a file of the root's, which the host lets go of when its process ends. Locks of
  // two opens conflict, in one process as in two.
  const std::string folder = posix::Root() + "/locks";
  ::mkdir(folder.c_str(), 0755);
  const int fd = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return posix::Fail(posix::ErrorFromErrno(errno), SystemLock());
  for (std::uint32_t waited = 0;; waited += 10) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return SystemLock(fd + 1);
    if (errno != EWOULDBLOCK || (waitMs != kForever && waited >= waitMs)) break;
    ::usleep(10000);
  }
  const std::uint32_t error = errno == EWOULDBLOCK ? kErrorTimeout : posix::ErrorFromErrno(errno);
  ::close(fd);
  return posix::Fail(error, SystemLock());
}

void SystemLock::Release() {
  if (handle_ == 0) return;
  ::close(static_cast<int>(handle_ - 1));
  handle_ = 0;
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

// The native build has no WININET: the library cannot be loaded, so no handle ever holds anything and
// every call on one fails as on an invalid handle.
#include "os/os_internet.h"
#include "os/posix/posix_internal.h"

namespace os {

using posix::Fail;

// Makes every attempt at internet access fail in an orderly way. Load reports
// kErrorCallNotImplemented, while the calls that would open, send, query or read report
// kErrorInvalidHandle; posix::Fail stores the code as the thread's last error and passes back an
// empty handle, false, nullopt or -1. Arguments are ignored and no other state is kept, so the
// order of calls does not matter.
InternetLibrary InternetLibrary::Load() { return Fail(kErrorCallNotImplemented, InternetLibrary()); }

InternetHandle InternetLibrary::Open(const std::string&) const { return Fail(kErrorInvalidHandle, InternetHandle()); }

// Succeeds without touching the last error: there is nothing to release.
bool InternetHandle::TryClose() { return true; }

InternetHandle InternetHandle::Connect(const std::string&, InternetService, const std::optional<std::string>&,
                                       const std::optional<std::string>&) const {
  return Fail(kErrorInvalidHandle, InternetHandle());
}

bool InternetHandle::SetFtpDirectory(const std::string&) const { return Fail(kErrorInvalidHandle); }

InternetHandle InternetHandle::OpenFtpFile(const std::string&) const { return Fail(kErrorInvalidHandle, InternetHandle()); }

InternetHandle InternetHandle::OpenHttpRequest(const std::string&) const {
  return Fail(kErrorInvalidHandle, InternetHandle());
}

bool InternetHandle::SendHttpRequest(const std::string&) const { return Fail(kErrorInvalidHandle); }

std::optional<std::string> InternetHandle::Url() const { return Fail(kErrorInvalidHandle, std::optional<std::string>()); }

std::optional<std::uint32_t> InternetHandle::HttpStatusCode() const {
  return Fail(kErrorInvalidHandle, std::optional<std::uint32_t>());
}

std::optional<std::string> InternetHandle::HttpContentLength() const {
  return Fail(kErrorInvalidHandle, std::optional<std::string>());
}

std::optional<std::uint32_t> InternetHandle::QueryDataAvailable() const {
  return Fail(kErrorInvalidHandle, std::optional<std::uint32_t>());
}

// The cast makes Fail return the method's own 64-bit type. A result of 0 could pass for a read of
// no bytes; -1 cannot.
std::int64_t InternetHandle::Read(void*, std::uint32_t) const { return Fail(kErrorInvalidHandle, std::int64_t(-1)); }

// Leaves the last error as the failed call before it set it.
std::optional<std::string> InternetLastResponse(std::size_t) { return std::nullopt; }

}  // namespace os

// The ownership rules of internet handles, the same on every platform; each platform closes.
#include <utility>

#include "os/os_internet.h"

namespace os {

// A null handle takes no share of the library, so a failed open can be passed straight in and the
// result keeps nothing loaded.
InternetHandle::InternetHandle(std::shared_ptr<const InternetFunctions> functions, void* handle)
    : functions_(handle != nullptr ? std::move(functions) : nullptr), handle_(handle) {}

InternetHandle::~InternetHandle() { Close(); }

// The source is left empty, so one object at a time owns the system handle and closes it.
InternetHandle::InternetHandle(InternetHandle&& other) noexcept
    : functions_(std::move(other.functions_)),
      handle_(std::exchange(other.handle_, nullptr)),
      secure_(std::exchange(other.secure_, false)) {}

InternetHandle& InternetHandle::operator=(InternetHandle&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    // The old handle goes first, while functions_ still holds the library it came from; replacing
    // functions_ earlier could drop the last share of that library.
    Close();
    functions_ = std::move(other.functions_);
    handle_ = std::exchange(other.handle_, nullptr);
    secure_ = std::exchange(other.secure_, false);
  }
  return *this;
}

bool InternetHandle::Close() {
  // The answer is kept before Forget() clears the fields, so a refused handle is reported once and
  // then given up, not tried again by the destructor.
  const bool closed = TryClose();
  Forget();
  return closed;
}

bool InternetHandle::Usable() const {
  // The error code is set only on failure; a usable handle leaves the caller's last error
  // untouched.
  if (handle_ == nullptr) SetLastError(kErrorInvalidHandle);
  return handle_ != nullptr;
}

void InternetHandle::Forget() {
  handle_ = nullptr;
  secure_ = false;
  functions_.reset();
}

std::optional<std::string> InternetSecurityFailure(std::uint32_t code) {
  static const struct {
    std::uint32_t code;
    const char* text;
  } kFailures[] = {
      {12037, "ERROR_INTERNET_SEC_CERT_DATE_INVALID: the server's certificate has expired or is not yet valid"},
      {12038, "ERROR_INTERNET_SEC_CERT_CN_INVALID: the server's certificate is for another host name"},
      {12040, "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR: the server redirected to a connection that is not secure"},
      {12044, "ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED: the server asks for a certificate of the client"},
      {12045, "ERROR_INTERNET_INVALID_CA: the server's certificate comes from an authority this computer does not trust"},
      {12055, "ERROR_INTERNET_SEC_CERT_ERRORS: the server's certificate has errors"},
      {12056, "ERROR_INTERNET_SEC_CERT_NO_REV: the server's certificate cannot be checked for revocation"},
      {12057, "ERROR_INTERNET_SEC_CERT_REV_FAILED: the server's certificate failed its revocation check"},
      {12157, "ERROR_INTERNET_SECURITY_CHANNEL_ERROR: no secure connection could be agreed with the server"},
      {12169, "ERROR_INTERNET_SEC_INVALID_CERT: the server's certificate is not valid"},
      {12170, "ERROR_INTERNET_SEC_CERT_REVOKED: the server's certificate has been revoked"},
  };
  // A code outside the table, such as 12150 for a missing header, falls through to nothing.
  for (const auto& failure : kFailures)
    if (failure.code == code) return failure.text;
  return std::nullopt;
}

}  // namespace os

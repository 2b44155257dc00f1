// SHA-256 natively: OpenSSL's libcrypto.
#include "os/os_digest.h"

#include <openssl/evp.h>

#include "os/posix/posix_internal.h"

namespace os {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool finished = false;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() {
  auto state = std::make_unique<State>();
  if (state->context != nullptr && EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) == 1)
    state_ = std::move(state);
  else
    SetLastError(kErrorCallNotImplemented);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

bool Sha256::Add(const void* data, std::size_t count) {
  if (state_ == nullptr || state_->finished) return posix::Fail(kErrorInvalidHandle);
  return EVP_DigestUpdate(state_->context, data, count) == 1;
}

std::optional<Sha256Digest> Sha256::Finish() {
  if (state_ == nullptr || state_->finished) return posix::Fail(kErrorInvalidHandle, std::optional<Sha256Digest>());
  state_->finished = true;
  Sha256Digest digest;
  unsigned size = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size()) return std::nullopt;
  return digest;
}

}  // namespace os

// SHA-256 through the CryptoAPI: a provider of the AES kind (the one that knows SHA-256) with no key
// container, opened for each digest.
#include "os/os_digest.h"

#include <type_traits>

#include "os/win32/crypt_hash.h"

namespace os {

namespace win32 {

const CryptHashFunctions* CryptHash() {
  static const CryptHashFunctions* const bound = []() -> const CryptHashFunctions* {
    static CryptHashFunctions functions;
    HMODULE advapi = ::GetModuleHandleA("advapi32.dll");
    if (advapi == nullptr) return nullptr;
    auto bind = [&](const char* name, auto& function) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          reinterpret_cast<void*>(::GetProcAddress(advapi, name)));
      return function != nullptr;
    };
    const bool found = bind("CryptAcquireContextA", functions.acquireContext) &&
                       bind("CryptReleaseContext", functions.releaseContext) &&
                       bind("CryptCreateHash", functions.createHash) && bind("CryptHashData", functions.hashData) &&
                       bind("CryptGetHashParam", functions.getHashParam) &&
                       bind("CryptDestroyHash", functions.destroyHash);
    return found ? &functions : nullptr;
  }();
  if (bound == nullptr) ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return bound;
}

}  // namespace win32

struct Sha256::State {
  const win32::CryptHashFunctions& crypt;
  HCRYPTPROV provider;
  win32::ProviderSha256 hash;
  bool finished = false;

  State(const win32::CryptHashFunctions& functions, HCRYPTPROV acquired)
      : crypt(functions), provider(acquired), hash(functions, acquired) {}
  ~State() { crypt.releaseContext(provider, 0); }
};

Sha256::Sha256() {
  const win32::CryptHashFunctions* crypt = win32::CryptHash();
  HCRYPTPROV provider = 0;
  if (crypt == nullptr || !crypt->acquireContext(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return;
  auto state = std::make_unique<State>(*crypt, provider);
  if (state->hash.Handle() != 0) state_ = std::move(state);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

bool Sha256::Add(const void* data, std::size_t count) {
  if (state_ == nullptr || state_->finished) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The provider takes a 32-bit count at a time.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < count;) {
    const std::size_t part = count - done < 0x40000000 ? count - done : 0x40000000;
    if (!state_->hash.Add(bytes + done, part)) return false;
    done += part;
  }
  return true;
}

std::optional<Sha256Digest> Sha256::Finish() {
  if (state_ == nullptr || state_->finished) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  state_->finished = true;
  Sha256Digest digest;
  if (!state_->hash.Value(digest.data())) return std::nullopt;
  return digest;
}

}  // namespace os

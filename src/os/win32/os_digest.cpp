// SHA-256 from CNG (bcrypt, Windows Vista and later), whose algorithm provider is opened once for the
// process; before Vista from the CryptoAPI, a provider of the AES kind (the one that knows SHA-256) with
// no key container, opened for each digest. Both are bound when first asked for.
#include "os/os_digest.h"

#include "os/win32/crypt_hash.h"

#include <bcrypt.h>

namespace os {

namespace {

using win32::Bind;

// CNG's hashing, with SHA-256's provider open for good.
struct Cng {
  decltype(&::BCryptCreateHash) createHash = nullptr;
  decltype(&::BCryptHashData) hashData = nullptr;
  decltype(&::BCryptFinishHash) finishHash = nullptr;
  decltype(&::BCryptDestroyHash) destroyHash = nullptr;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
};

// Null where the system has no CNG.
const Cng* CngSha256() {
  static const Cng* const bound = []() -> const Cng* {
    static Cng cng;
    HMODULE bcrypt = win32::LoadSystemLibrary("bcrypt.dll");  // kept for the process, as the provider is
    decltype(&::BCryptOpenAlgorithmProvider) open = nullptr;
    if (bcrypt == nullptr || !Bind(bcrypt, "BCryptOpenAlgorithmProvider", open) ||
        !Bind(bcrypt, "BCryptCreateHash", cng.createHash) || !Bind(bcrypt, "BCryptHashData", cng.hashData) ||
        !Bind(bcrypt, "BCryptFinishHash", cng.finishHash) || !Bind(bcrypt, "BCryptDestroyHash", cng.destroyHash) ||
        open(&cng.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
      return nullptr;
    return &cng;
  }();
  return bound;
}

}  // namespace

namespace win32 {

const CryptHashFunctions* CryptHash() {
  static const CryptHashFunctions* const bound = []() -> const CryptHashFunctions* {
    static CryptHashFunctions functions;
    HMODULE advapi = ::GetModuleHandleA("advapi32.dll");
    const bool found = advapi != nullptr && Bind(advapi, "CryptAcquireContextA", functions.acquireContext) &&
                       Bind(advapi, "CryptReleaseContext", functions.releaseContext) &&
                       Bind(advapi, "CryptCreateHash", functions.createHash) &&
                       Bind(advapi, "CryptHashData", functions.hashData) &&
                       Bind(advapi, "CryptGetHashParam", functions.getHashParam) &&
                       Bind(advapi, "CryptDestroyHash", functions.destroyHash);
    return found ? &functions : nullptr;
  }();
  if (bound == nullptr) ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return bound;
}

}  // namespace win32

// One of the two: a CNG hash, or a CryptoAPI provider with its hash.
struct Sha256::State {
  const Cng* cng = nullptr;
  BCRYPT_HASH_HANDLE cngHash = nullptr;
  const win32::CryptHashFunctions* crypt = nullptr;
  HCRYPTPROV provider = 0;
  std::unique_ptr<win32::ProviderSha256> cryptHash;
  bool finished = false;

  ~State() {
    cryptHash.reset();
    if (provider != 0) crypt->releaseContext(provider, 0);
    if (cngHash != nullptr) cng->destroyHash(cngHash);
  }
  bool Add(const void* data, DWORD count) {
    if (cng != nullptr) return cng->hashData(cngHash, static_cast<PUCHAR>(const_cast<void*>(data)), count, 0) == 0;
    return cryptHash->Add(data, count);
  }
  bool Value(Sha256Digest& digest) {
    if (cng != nullptr) return cng->finishHash(cngHash, digest.data(), ULONG(digest.size()), 0) == 0;
    return cryptHash->Value(digest.data());
  }
};

Sha256::Sha256() {
  auto state = std::make_unique<State>();
  if (const Cng* cng = CngSha256()) {
    if (cng->createHash(cng->sha256, &state->cngHash, nullptr, 0, nullptr, 0, 0) != 0) return;
    state->cng = cng;
  } else {
    const win32::CryptHashFunctions* crypt = win32::CryptHash();
    if (crypt == nullptr ||
        !crypt->acquireContext(&state->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      return;
    state->crypt = crypt;
    state->cryptHash = std::make_unique<win32::ProviderSha256>(*crypt, state->provider);
    if (state->cryptHash->Handle() == 0) return;
  }
  state_ = std::move(state);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

bool Sha256::Add(const void* data, std::size_t count) {
  if (state_ == nullptr || state_->finished) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The system takes a 32-bit count at a time.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < count;) {
    const std::size_t part = count - done < 0x40000000 ? count - done : 0x40000000;
    if (!state_->Add(bytes + done, DWORD(part))) return false;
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
  if (!state_->Value(digest)) return std::nullopt;
  return digest;
}

}  // namespace os

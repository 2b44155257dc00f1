// SHA-256 through a CryptoAPI provider, shared by the digests and the signing. The functions come from
// advapi32, which the kit loads anyway, but whose cryptography the oldest systems lack: they are bound
// when first asked for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "os/win32/win.h"

#include <wincrypt.h>

namespace os::win32 {

// Binds the export Name of Module to Function; false when there is none.
template <class F>
bool Bind(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  return function != nullptr;
}

// A library of the system directory, by its file name, never one found elsewhere; null when it cannot be
// loaded. The caller frees it, or keeps it for the process.
inline HMODULE LoadSystemLibrary(const char* name) {
  const std::optional<std::string> directory = SystemDirectory();
  if (!directory) return nullptr;
  const SystemText path(*directory + "\\" + name);
  if (!path) return nullptr;
  return NtFamily() ? ::LoadLibraryW(path.W()) : ::LoadLibraryA(path.A());
}

struct CryptHashFunctions {
  decltype(&::CryptAcquireContextA) acquireContext = nullptr;
  decltype(&::CryptReleaseContext) releaseContext = nullptr;
  decltype(&::CryptCreateHash) createHash = nullptr;
  decltype(&::CryptHashData) hashData = nullptr;
  decltype(&::CryptGetHashParam) getHashParam = nullptr;
  decltype(&::CryptDestroyHash) destroyHash = nullptr;
};

// The bound functions, or null when the system lacks one of them (LastError() then says which failure).
const CryptHashFunctions* CryptHash();

// CALG_SHA_256, which the headers declare only for systems newer than the kit's oldest.
constexpr ALG_ID kSha256Algorithm = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;
constexpr DWORD kSha256Size = 32;

// A SHA-256 hash object of a provider; invalid when the provider refuses one.
class ProviderSha256 {
 public:
  ProviderSha256(const CryptHashFunctions& crypt, HCRYPTPROV provider) : crypt_(crypt) {
    if (!crypt.createHash(provider, kSha256Algorithm, 0, 0, &hash_)) hash_ = 0;
  }
  ~ProviderSha256() {
    if (hash_ != 0) crypt_.destroyHash(hash_);
  }
  ProviderSha256(const ProviderSha256&) = delete;
  ProviderSha256& operator=(const ProviderSha256&) = delete;

  HCRYPTHASH Handle() const { return hash_; }
  bool Add(const void* data, std::size_t count) {
    return hash_ != 0 && crypt_.hashData(hash_, static_cast<const BYTE*>(data), DWORD(count), 0);
  }
  // The digest into Out (kSha256Size bytes); the hash takes no more data afterwards.
  bool Value(void* out) {
    DWORD size = kSha256Size;
    return hash_ != 0 && crypt_.getHashParam(hash_, HP_HASHVAL, static_cast<BYTE*>(out), &size, 0) &&
           size == kSha256Size;
  }

 private:
  const CryptHashFunctions& crypt_;
  HCRYPTHASH hash_ = 0;
};

}  // namespace os::win32

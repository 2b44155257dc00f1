// SHA-256 digests from the system's cryptography: on Windows CNG, or before Vista a CryptoAPI provider
// that knows SHA-256 (bound when first needed, as the oldest systems have neither), natively OpenSSL's
// libcrypto.
//
// As everywhere in os/, failure leaves the system's code in LastError().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace os {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest being computed: Add the data in order, then Finish. Move-only.
class Sha256 {
 public:
  // Invalid when the system offers no SHA-256.
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool IsValid() const { return state_ != nullptr; }
  explicit operator bool() const { return IsValid(); }
  // False when the system refuses, or after Finish.
  bool Add(const void* data, std::size_t count);
  // The digest of everything added; nothing when the system refuses. The object is spent afterwards.
  std::optional<Sha256Digest> Finish();

  struct State;  // each platform defines it

 private:
  std::unique_ptr<State> state_;
};

// The digest of a whole file, read in blocks; nothing when it cannot be read or hashed.
std::optional<Sha256Digest> FileSha256(const std::string& path);

}  // namespace os

// Authenticode signatures through crypt32 and the CryptoAPI providers (see os_sign.h).
#include "os/os_sign.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "os/pe_layout.h"
#include "os/scope_exit.h"
#include "os/win32/crypt_hash.h"

namespace os {
namespace {

using win32::Bind;

// What signing needs of the system, bound at run time: crypt32 from the system directory, the providers'
// functions from advapi32 (which the kit has loaded anyway, but whose cryptography the oldest systems lack).
struct Crypto {
  HMODULE crypt32 = nullptr;
  const win32::CryptHashFunctions* hash = nullptr;
  decltype(&::PFXImportCertStore) importPfx;
  decltype(&::CertEnumCertificatesInStore) enumCertificates;
  decltype(&::CertCloseStore) closeStore;
  decltype(&::CryptAcquireCertificatePrivateKey) acquireCertificateKey;
  decltype(&::CryptGetProvParam) getProvParam;
  decltype(&::CryptSignHashA) signHash;

  ~Crypto() {
    if (crypt32 != nullptr) ::FreeLibrary(crypt32);
  }
  bool Load() {
    crypt32 = win32::LoadSystemLibrary("crypt32.dll");
    HMODULE advapi = ::GetModuleHandleA("advapi32.dll");
    hash = win32::CryptHash();
    return crypt32 != nullptr && advapi != nullptr && hash != nullptr && Bind(crypt32, "PFXImportCertStore", importPfx) &&
           Bind(crypt32, "CertEnumCertificatesInStore", enumCertificates) &&
           Bind(crypt32, "CertCloseStore", closeStore) &&
           Bind(crypt32, "CryptAcquireCertificatePrivateKey", acquireCertificateKey) &&
           Bind(advapi, "CryptGetProvParam", getProvParam) && Bind(advapi, "CryptSignHashA", signHash);
  }
};

// The digest in Hash signed with its provider's key of kind Which (signature or exchange) into Out (Size
// bytes at most), most significant byte first; its size, or 0 when refused.
DWORD SignDigest(const Crypto& crypto, const win32::ProviderSha256& hash, DWORD which, unsigned char* out, DWORD size) {
  if (hash.Handle() == 0 || !crypto.signHash(hash.Handle(), which, nullptr, 0, out, &size)) return 0;
  std::reverse(out, out + size);  // the provider gives it least significant byte first
  return size;
}

// ---- The signature, in DER. A SHA-256 digest has a fixed size, and so has everything around it up to
// the SignerInfo; what varies (the signer's name, the signature, the certificates) is wrapped as it comes.

#define SHA256_ALGORITHM "\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00"
#define RSA_ALGORITHM "\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00"
#define SPC_PREFIX "\x06\x0a\x2b\x06\x01\x04\x01\x82\x37\x02\x01"  // 1.3.6.1.4.1.311.2.1.
#define INDIRECT_DATA SPC_PREFIX "\x04"
// SpcIndirectDataContent up to the image's digest: a PE image (SpcPeImageData without flags and with
// the customary file link "<<<Obsolete>>>"), then the digest's algorithm.
#define INDIRECT_CONTENT                                                                                  \
  "\x30\x68\x30\x33" SPC_PREFIX "\x0f\x30\x25\x03\x01\x00\xa0\x20\xa2\x1e\x80\x1c"                            \
  "\x00\x3c\x00\x3c\x00\x3c\x00\x4f\x00\x62\x00\x73\x00\x6f\x00\x6c\x00\x65\x00\x74\x00\x65\x00\x3e\x00\x3e" \
  "\x00\x3e\x30\x31" SHA256_ALGORITHM "\x04\x20"
// The authenticated attributes as a SET, in DER order, up to the message digest: an empty
// SpcSpOpusInfo, the content type, the statement type (individual code signing), the message digest.
#define ATTRIBUTES                                                                \
  "\x31\x7c\x30\x10" SPC_PREFIX "\x0c\x31\x02\x30\x00"                            \
  "\x30\x19\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x03\x31\x0c" INDIRECT_DATA   \
  "\x30\x1c" SPC_PREFIX "\x0b\x31\x0e\x30\x0c" SPC_PREFIX "\x15"                 \
  "\x30\x2f\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04\x31\x22\x04\x20"

// A DER value built back to front: each part goes before what is already there, so that a constructed
// value's length is known when its header is put before its content.
class Der {
 public:
  void Put(const void* bytes, std::size_t count) { bytes_.insert(0, static_cast<const char*>(bytes), count); }
  std::size_t Mark() const { return bytes_.size(); }
  // Makes all put since Mark the content of a value with Tag.
  void Wrap(unsigned char tag, std::size_t mark = 0) {
    char header[6];
    std::size_t at = sizeof header, length = bytes_.size() - mark;
    if (length > 0x7F) {
      for (; length != 0; length >>= 8) header[--at] = char(length);
      length = 0x80 | (sizeof header - at);
    }
    header[--at] = char(length);
    header[--at] = char(tag);
    Put(header + at, sizeof header - at);
  }
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
};
#define PUT(der, literal) (der).Put(literal, sizeof literal - 1)

// ---- The image. Positions are 32-bit: a program, and a self-extractor's record, stay below 2 GB.

constexpr std::uint32_t kHeadersRead = 4096;
constexpr std::uint32_t kBlock = 16384;

struct Layout {
  std::uint32_t checksum = 0;   // where the checksum is
  std::uint32_t directory = 0;  // where the security directory entry is
  std::uint32_t end = 0;        // where the signed bytes end: the file's end, or an earlier table's start
};

bool ReadLayout(File& file, Layout& layout) {
  unsigned char headers[kHeadersRead] = {};
  const std::int64_t size = file.Size(), read = file.Read(headers, sizeof headers);
  if (size < 0 || size > 0x7FFFFFFF || read < TVK_PE_DOS_HEADER_SIZE) return false;
  // Both fields lie in the block read, and so in the first block the signing copies.
  layout.directory = TvkSecurityDirectoryAt(headers, std::uint32_t(read));
  if (layout.directory == 0) return false;
  layout.checksum = TvkPeSignatureAt(headers, std::uint32_t(read)) + TVK_PE_OPTIONAL + TVK_PE_CHECKSUM;
  const std::uint32_t table = TvkGetUInt32(headers + layout.directory);
  layout.end = std::uint32_t(size);
  // An earlier signature is replaced; a table anywhere but at the end is none this can replace.
  if (table != 0) {
    if (table > layout.end || layout.end - table != TvkGetUInt32(headers + layout.directory + 4)) return false;
    layout.end = table;
  }
  return layout.end >= layout.directory + TVK_PE_DIRECTORY_SIZE && file.Seek(0, Origin::Begin) == 0;
}

// Adds bytes found at Position of the file to the checksum: the sum of its 16-bit little-endian words,
// each carry added back in.
void AddToSum(std::uint32_t& sum, const void* bytes, std::uint32_t count, std::uint32_t position) {
  for (std::uint32_t i = 0; i < count; ++i) {
    sum += std::uint32_t(static_cast<const unsigned char*>(bytes)[i]) << ((position + i) & 1) * 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
}

// A whole file, of a size credentials can have.
bool ReadWhole(const std::string& path, std::string& bytes) {
  File file = File::Open(path, Access::Read, Share::DenyWrite, Disposition::OpenExisting);
  const std::int64_t size = file ? file.Size() : -1;
  if (size < 0 || size > 0x100000) return false;
  bytes.resize(std::size_t(size));
  return file.Read(bytes.data(), bytes.size()) == size;
}

// Writes Count bytes at Position.
bool WriteAt(File& file, std::uint32_t position, const void* bytes, std::uint32_t count) {
  return file.Seek(position, Origin::Begin) == position && file.Write(bytes, count) == count;
}

// ---- The signer, from its credentials.

struct Signer {
  Der der;                   // the SignerInfo as far as it is built: the signer's issuer and serial number
  std::string certificates;  // every certificate of the credentials, the signer's first
  char container[256] = "";  // the key's container
  DWORD keyKind = 0;         // the key's kind: signature or exchange
};

// Takes the certificates of the credentials' Store, and the signer's key and name from the certificate
// that has a private key. The SignerInfo begins with the signer's issuer and serial number (which comes
// least significant byte first and goes as a positive integer).
void TakeCertificates(const Crypto& crypto, HCERTSTORE store, Signer& signer) {
  for (PCCERT_CONTEXT certificate = nullptr; (certificate = crypto.enumCertificates(store, certificate)) != nullptr;) {
    const char* encoded = reinterpret_cast<const char*>(certificate->pbCertEncoded);
    HCRYPTPROV key = 0;
    DWORD length = sizeof signer.container;
    BOOL release = FALSE;
    if (signer.container[0] == '\0' &&
        crypto.acquireCertificateKey(certificate, CRYPT_ACQUIRE_COMPARE_KEY_FLAG | CRYPT_ACQUIRE_SILENT_FLAG, nullptr,
                                     &key, &signer.keyKind, &release)) {
      // The key's container, to be opened by a provider that knows SHA-256 (the import may choose one
      // that does not).
      if (!crypto.getProvParam(key, PP_CONTAINER, reinterpret_cast<BYTE*>(signer.container), &length, 0))
        signer.container[0] = '\0';
      if (release) crypto.hash->releaseContext(key, 0);
      if (signer.container[0] != '\0') {
        const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
        const CERT_NAME_BLOB& issuer = certificate->pCertInfo->Issuer;
        for (DWORD i = 0; i < serial.cbData; ++i) signer.der.Put(serial.pbData + i, 1);
        if (serial.cbData == 0 || (serial.pbData[serial.cbData - 1] & 0x80) != 0) signer.der.Put("", 1);
        signer.der.Wrap(0x02);
        signer.der.Put(issuer.pbData, issuer.cbData);
        signer.der.Wrap(0x30);
        signer.certificates.insert(0, encoded, certificate->cbCertEncoded);
        continue;
      }
    }
    signer.certificates.append(encoded, certificate->cbCertEncoded);
  }
}

SignFailure ReadSigner(const Crypto& crypto, const std::string& credentials, const std::string& password,
                       Signer& signer) {
  // A password longer than any sensible one cannot be right.
  const auto wide = win32::Wide(password);
  if (!wide || wide->size() >= 256) return SignFailure::Credentials;
  const WCHAR* widePassword = wide->c_str();
  CRYPT_DATA_BLOB pfx{DWORD(credentials.size()), reinterpret_cast<BYTE*>(const_cast<char*>(credentials.data()))};
  HCERTSTORE store = crypto.importPfx(&pfx, widePassword, 0);
  // Without a password a file may have been written with an empty one or with none at all.
  if (store == nullptr && password.empty()) store = crypto.importPfx(&pfx, nullptr, 0);
  if (store == nullptr) return SignFailure::Credentials;
  {
    const ScopeExit closeStore([&] { crypto.closeStore(store, 0); });
    TakeCertificates(crypto, store, signer);
  }
  if (signer.container[0] == '\0') {
    SetLastError(DWORD(NTE_NO_KEY));
    return SignFailure::PrivateKey;
  }
  // A key for exchange signs as well; Wine names no proper kind of key at all, and has one for exchange.
  if (signer.keyKind != AT_SIGNATURE) signer.keyKind = AT_KEYEXCHANGE;
  return SignFailure::None;
}

// ---- The digest: one pass over the image, up to the table and the zeros that align it, written to Out
// as it goes. The digest takes every byte but the checksum and the security directory entry (both in the
// first block), which the copy has zero for now; the checksum's Sum is kept as the copy is written, and
// At ends where the copy does.

SignFailure CopyImage(File& in, File& out, const Layout& layout, win32::ProviderSha256& image, std::uint32_t& sum,
                      std::uint32_t& at) {
  unsigned char block[kBlock];
  const std::uint32_t end = (layout.end + 7) & ~7u, skipped[] = {layout.checksum, 4, layout.directory, 8};
  for (at = 0; at < end;) {
    const std::uint32_t count = std::min(kBlock, end - at), read = std::min(count, layout.end - std::min(at, layout.end));
    if (in.Read(block, read) != read) return SignFailure::Program;
    std::fill_n(block + read, count - read, 0);
    std::uint32_t from = 0;
    for (int i = 0; at == 0 && i < 4; i += 2) {
      if (!image.Add(block + from, skipped[i] - from)) return SignFailure::Signing;
      std::fill_n(block + skipped[i], skipped[i + 1], 0);
      from = skipped[i] + skipped[i + 1];
    }
    if (!image.Add(block + from, count - from)) return SignFailure::Signing;
    AddToSum(sum, block, count, at);
    if (out.Write(block, count) != count) return SignFailure::Writing;
    at += count;
  }
  return SignFailure::None;
}

// ---- What is signed: the image's digest in an SpcIndirectDataContent, whose content octets (after its
// two-byte header) the message digest attribute holds; the signature is over the attributes.

struct Signature {
  unsigned char indirect[sizeof INDIRECT_CONTENT - 1 + win32::kSha256Size] = INDIRECT_CONTENT;
  unsigned char attributes[sizeof ATTRIBUTES - 1 + win32::kSha256Size] = ATTRIBUTES;
  unsigned char value[1024];
  DWORD size = 0;
};

bool Sign(const Crypto& crypto, HCRYPTPROV provider, DWORD keyKind, win32::ProviderSha256& image, Signature& out) {
  constexpr std::size_t kDigest = win32::kSha256Size;
  win32::ProviderSha256 content(*crypto.hash, provider), signedAttributes(*crypto.hash, provider);
  if (image.Value(out.indirect + sizeof out.indirect - kDigest) &&
      content.Add(out.indirect + 2, sizeof out.indirect - 2) &&
      content.Value(out.attributes + sizeof out.attributes - kDigest) &&
      signedAttributes.Add(out.attributes, sizeof out.attributes))
    out.size = SignDigest(crypto, signedAttributes, keyKind, out.value, sizeof out.value);
  return out.size != 0;
}

// The certificate table: ContentInfo { signedData, [0] SignedData { version 1, { SHA-256 }, ContentInfo
// { SPC indirect data, [0] the content }, [0] the certificates, { SignerInfo { version 1, the signer,
// SHA-256, [0] the attributes, RSA, the signature } } } }, built from its end, after the table's header:
// WIN_CERTIFICATE, its length (a multiple of 8), revision 2.0, PKCS#7 SignedData.
std::string CertificateTable(Signer& signer, Signature& signature) {
  Der value;
  value.Put(signature.value, signature.size);
  value.Wrap(0x04);
  signature.attributes[0] = 0xA0;  // in the SignerInfo, as its [0]
  Der& der = signer.der;
  std::string& bytes = der.Bytes();
  bytes.append(SHA256_ALGORITHM, sizeof SHA256_ALGORITHM - 1);
  bytes.append(reinterpret_cast<const char*>(signature.attributes), sizeof signature.attributes);
  bytes.append(RSA_ALGORITHM, sizeof RSA_ALGORITHM - 1);
  bytes += value.Bytes();
  PUT(der, "\x02\x01\x01");
  der.Wrap(0x30);
  der.Wrap(0x31);
  const std::size_t signerInfos = der.Mark();
  der.Put(signer.certificates.data(), signer.certificates.size());
  der.Wrap(0xA0, signerInfos);
  der.Put(signature.indirect, sizeof signature.indirect);
  PUT(der, "\x02\x01\x01\x31\x0f" SHA256_ALGORITHM "\x30\x78" INDIRECT_DATA "\xa0\x6a");
  der.Wrap(0x30);
  der.Wrap(0xA0);
  PUT(der, "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02");
  der.Wrap(0x30);
  PUT(der, "\0\0\0\0\x00\x02\x02\x00");
  bytes.resize((bytes.size() + 7) & ~std::size_t(7));
  TvkPutUInt32(reinterpret_cast<unsigned char*>(bytes.data()), std::uint32_t(bytes.size()));
  return std::move(bytes);
}

// ---- The writer: the Table after the copy, which ends At, then the security directory that names it and
// the checksum, the Sum so far and the file's length.

SignFailure WriteTable(File& out, const Layout& layout, const std::string& table, std::uint32_t sum, std::uint32_t at) {
  const std::uint32_t tableSize = std::uint32_t(table.size());
  AddToSum(sum, table.data(), tableSize, at);
  if (out.Write(table.data(), tableSize) != tableSize) return SignFailure::Writing;
  unsigned char fields[12];
  TvkPutUInt32(fields, at);
  TvkPutUInt32(fields + 4, tableSize);
  AddToSum(sum, fields, 8, layout.directory);
  TvkPutUInt32(fields + 8, sum + at + tableSize);
  return WriteAt(out, layout.directory, fields, 8) && WriteAt(out, layout.checksum, fields + 8, 4) ? SignFailure::None
                                                                                                  : SignFailure::Writing;
}

}  // namespace

SignFailure SignProgram(const std::string& source, const std::string& target, const std::string& credentialsFile,
                        const std::string& passwordFile) {
  Crypto crypto;
  if (!crypto.Load()) return SignFailure::Unavailable;
  std::string credentials, password;
  if (!ReadWhole(credentialsFile, credentials) || (!passwordFile.empty() && !ReadWhole(passwordFile, password)))
    return SignFailure::Reading;
  password.resize(std::strcspn(password.c_str(), "\r\n"));

  File in = File::Open(source, Access::Read, Share::DenyWrite, Disposition::OpenExisting);
  Layout layout;
  if (!in) return SignFailure::Program;
  if (!ReadLayout(in, layout)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return SignFailure::Program;
  }
  Signer signer;
  if (const SignFailure failure = ReadSigner(crypto, credentials, password, signer); failure != SignFailure::None)
    return failure;
  // The import made the container for this run alone.
  const ScopeExit removeKey([&] {
    HCRYPTPROV removed;
    crypto.hash->acquireContext(&removed, signer.container, nullptr, PROV_RSA_AES, CRYPT_DELETEKEYSET);
  });
  HCRYPTPROV provider = 0;
  if (!crypto.hash->acquireContext(&provider, signer.container, nullptr, PROV_RSA_AES, CRYPT_SILENT))
    return SignFailure::Signing;
  const ScopeExit releaseProvider([&] { crypto.hash->releaseContext(provider, 0); });

  File out = File::Open(target, Access::Write, Share::Exclusive, Disposition::CreateAlways);
  if (!out) return SignFailure::Writing;
  win32::ProviderSha256 image(*crypto.hash, provider);
  std::uint32_t sum = 0, at = 0;
  if (const SignFailure failure = CopyImage(in, out, layout, image, sum, at); failure != SignFailure::None)
    return failure;
  Signature signature;
  if (!Sign(crypto, provider, signer.keyKind, image, signature)) return SignFailure::Signing;
  return WriteTable(out, layout, CertificateTable(signer, signature), sum, at);
}

}  // namespace os

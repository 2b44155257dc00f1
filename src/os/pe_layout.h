/* The headers of a PE image (a Windows program or library), as far as the kit reads them: where the
   checksum and the data directories stand, in 32-bit and 64-bit images alike. Plain C and without a C
   runtime, so that the loading program, the build, the signing and the version reader find them in one
   way.

   The DOS header keeps at 0x3C the position of the signature "PE\0\0"; the 20-byte file header follows
   the signature, then the optional header, whose magic says whether its fields are 32-bit or 64-bit and
   so where the data directories stand, after their count. Every number is little-endian. */
#pragma once

#include <stdint.h>

static inline uint32_t TvkGetUInt16(const unsigned char* at) { return (uint32_t)at[0] | (uint32_t)at[1] << 8; }

static inline uint32_t TvkGetUInt32(const unsigned char* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static inline void TvkPutUInt32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

#define TVK_PE_POINTER 0x3C          /* in the DOS header: where the signature stands */
#define TVK_PE_DOS_HEADER_SIZE 0x40
#define TVK_PE_SIGNATURE 0x4550      /* "PE\0\0" */
#define TVK_PE_SECTION_COUNT 6       /* from the signature: 16 bits */
#define TVK_PE_OPTIONAL_SIZE 20      /* from the signature: 16 bits, the optional header's size */
#define TVK_PE_OPTIONAL 24           /* from the signature: the optional header */
#define TVK_PE_MAGIC_32 0x10B
#define TVK_PE_MAGIC_64 0x20B
#define TVK_PE_CHECKSUM 64           /* in the optional header */
#define TVK_PE_DIRECTORY_SIZE 8      /* a data directory: position (an address, or a file offset), size */
#define TVK_PE_SECTION_SIZE 40       /* a section header, after the optional header */
#define TVK_PE_DIRECTORY_RESOURCE 2
#define TVK_PE_DIRECTORY_SECURITY 4  /* the certificate table: its "address" is a file offset */

/* Where the data directories stand in an optional header with the magic Magic, after their count; 0 for
   a magic the kit does not know. */
static inline uint32_t TvkPeDirectoriesAt(uint32_t magic) {
  return magic == TVK_PE_MAGIC_32 ? 96 : magic == TVK_PE_MAGIC_64 ? 112 : 0;
}

/* The headers of an image as read from Bytes, the Count bytes that begin with its signature; positions
   count from the signature. */
typedef struct {
  uint32_t optionalSize;  /* as the file header gives it */
  uint32_t sectionCount;
  uint32_t directories;   /* where the first data directory stands */
  uint32_t directoryCount;
} TvkPeHeaders;

/* Nonzero, with Headers filled, when Bytes hold the signature and an optional header of a known magic
   whose fields up to the data directories' count lie within Count. */
static inline int TvkParsePeHeaders(const unsigned char* bytes, uint32_t count, TvkPeHeaders* headers) {
  uint32_t directories;
  if (count < TVK_PE_OPTIONAL + 2 || TvkGetUInt32(bytes) != TVK_PE_SIGNATURE) return 0;
  directories = TvkPeDirectoriesAt(TvkGetUInt16(bytes + TVK_PE_OPTIONAL));
  if (directories == 0 || count - TVK_PE_OPTIONAL < directories) return 0;
  headers->optionalSize = TvkGetUInt16(bytes + TVK_PE_OPTIONAL_SIZE);
  headers->sectionCount = TvkGetUInt16(bytes + TVK_PE_SECTION_COUNT);
  headers->directories = TVK_PE_OPTIONAL + directories;
  headers->directoryCount = TvkGetUInt32(bytes + headers->directories - 4);
  return 1;
}

/* Where data directory Index stands, from the signature; 0 when the image has no such directory. */
static inline uint32_t TvkPeDirectoryAt(const TvkPeHeaders* headers, uint32_t index) {
  return headers->directoryCount > index ? headers->directories + index * TVK_PE_DIRECTORY_SIZE : 0;
}

/* Where the signature stands in a file whose first Count bytes are Headers; Count when they do not say. */
static inline uint32_t TvkPeSignatureAt(const unsigned char* headers, uint32_t count) {
  return count >= TVK_PE_DOS_HEADER_SIZE ? TvkGetUInt32(headers + TVK_PE_POINTER) : count;
}

/* Where in the file the security directory entry (the certificate table's position and size) stands,
   read from the first Count bytes of the file, Headers, where every program the kit builds has its
   headers; 0 when they hold no PE image or it has no such entry. */
static inline uint32_t TvkSecurityDirectoryAt(const unsigned char* headers, uint32_t count) {
  const uint32_t pe = TvkPeSignatureAt(headers, count);
  TvkPeHeaders image;
  uint32_t entry;
  if (pe > count || !TvkParsePeHeaders(headers + pe, count - pe, &image)) return 0;
  entry = TvkPeDirectoryAt(&image, TVK_PE_DIRECTORY_SECURITY);
  return entry != 0 && count - pe >= entry + TVK_PE_DIRECTORY_SIZE ? pe + entry : 0;
}

/* Where the certificate table the security directory names starts; 0 when it names none. */
static inline uint32_t TvkCertificateTableAt(const unsigned char* headers, uint32_t count) {
  const uint32_t entry = TvkSecurityDirectoryAt(headers, count);
  return entry != 0 ? TvkGetUInt32(headers + entry) : 0;
}

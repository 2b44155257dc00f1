// The digest list of a distribution ("digests.lst"): the size and SHA-256 of every file the build left
// for the server, by its path below the build directory (the mirror folder, then the name, as the
// installation asks the server for it). It travels in the local part of the distribution, so that the
// signature of setup.exe covers it, and every download is checked against it before it is read.
//
// Text, one file a line: 64 lowercase hex digits, a blank, the size in decimal, a blank, the path (which
// may hold blanks). Lines end with CR LF; a reader takes LF alone too and skips empty lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/os_digest.h"

struct TDigestEntry {
  std::string path;
  std::int64_t size = 0;
  os::Sha256Digest digest{};
};

class TDigestList {
 public:
  // Adds an entry, or replaces the one of the same path (case does not count, nor / against \).
  void Add(const TDigestEntry& entry);
  const TDigestEntry* Find(const std::string& path) const;
  const std::vector<TDigestEntry>& Entries() const { return entries_; }

  std::string Text() const;
  // Nothing when a line is not an entry.
  static std::optional<TDigestList> Parse(const std::string& text);

 private:
  std::vector<TDigestEntry> entries_;
};

// The digest in lowercase hex.
std::string DigestHex(const os::Sha256Digest& digest);

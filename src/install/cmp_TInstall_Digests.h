// The digests that pin a web or hybrid distribution's server files to the distribution: the build notes
// every file it leaves for the server and writes their sizes and SHA-256 into "digests.lst"; the run
// checks every download against that list before anything reads it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/routines_DigestList.h"

class TCustomNetInstallLocation;

// The build's side.
class TServerFileDigests {
 public:
  // A file left for the server, by its path below the mirror folder and where it was written; a path
  // noted already is noted once.
  void Note(const std::string& mirrored, const std::string& path);
  // Writes the size and SHA-256 of every noted file that exists into BuildDirectory's "digests.lst" and
  // gives that file's path. IEInstall "Cannot compute the SHA-256 of %s (error %x)".
  std::string Write(const std::string& buildDirectory) const;

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // mirrored path, written path
};

// The run's side.
class TDownloadVerifier {
 public:
  // The list is "digests.lst" beside the program, unless ListPath names another.
  explicit TDownloadVerifier(std::string listPath = {}) : listPath_(std::move(listPath)) {}
  // The list beside the program, read at the first call; null when there is none. A list that cannot be
  // read lets nothing through: it holds no entry.
  const TDigestList* Digests();
  // Downloads RemoteFile from Location into LocalFile and, unless the download was aborted, checks it
  // against the list: a file whose size or SHA-256 is not the one recorded (or that the list does not
  // name) is deleted, the log says what was expected and what arrived, and IEDownloadRefused names the
  // file and the server. Without a list the log says the download was not verified.
  void Download(TCustomNetInstallLocation& location, const std::string& remoteFile, const std::string& localFile);
  // A copy of the server file Mirrored (its path below the mirror folder) that an earlier run downloaded
  // to LocalFile and recorded, checked again each time before it is used, since it lay on the disk in
  // between: true when it is still the file the list records, or when there is no list (no download of
  // this distribution is verified). A copy that is not is deleted and the log says what was expected and
  // what was found; the caller downloads the file again.
  bool KeptCopyIsGood(const std::string& mirrored, const std::string& localFile);

 private:
  std::string listPath_;
  std::optional<TDigestList> digests_;
  bool read_ = false;
};

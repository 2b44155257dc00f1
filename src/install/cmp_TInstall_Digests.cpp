/*
 * Records the size and SHA-256 of server files at build time and holds downloads to those values
 * at run time. Note gathers the paths, and Write, which must come after the files are finished,
 * hashes them into the list. On the run's side Digests loads that list once; Download and
 * KeptCopyIsGood both look a file up in it by mirrored path and let Compare judge the bytes on
 * disk. A mismatch deletes the local file, but Download then throws, while KeptCopyIsGood returns
 * false.
 */
#include "install/cmp_TInstall_Digests.h"

#include "archive/types_Distribution.h"
#include "classlib/Streams.h"
#include "net/cmp_TNetInstallLocation.h"
#include "os/os.h"
#include "os/os_digest.h"
#include "os/scope_exit.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_Log.h"
#include "support/routines_Strings.h"

void TServerFileDigests::Note(const std::string& mirrored, const std::string& path) {
  // The first written path stays when the same mirrored path is noted again with another.
  for (const auto& noted : files_)
    if (SameText(noted.first, mirrored)) return;
  files_.emplace_back(mirrored, path);
}

std::string TServerFileDigests::Write(const std::string& buildDirectory) const {
  TDigestList list;
  for (const auto& [mirrored, path] : files_) {
    if (!os::FileExists(path)) continue;  // an archive that received no file was never made
    const std::optional<std::int64_t> size = os::FileSize(path);
    const std::optional<os::Sha256Digest> digest = os::FileSha256(path);
    if (!size || !digest) throw IEInstall("Cannot compute the SHA-256 of %s (error %x)", {path, std::int64_t(os::LastError())});
    list.Add({mirrored, *size, *digest});
  }
  const std::string path = WithTrailingBackslash(buildDirectory) + TVK_DIGEST_LIST;
  const std::string text = list.Text();
  {
    // The inner block ends the stream's life, and so closes the file, before its path is handed to
    // the caller.
    TFileStream file(path, fmCreate);
    file.WriteBuffer(text.data(), std::int64_t(text.size()));
  }
  return path;
}

namespace {

// What the list records for Mirrored and what LocalFile holds, each as the log names it.
struct Comparison {
  bool same;
  std::string wanted, arrived;
};

Comparison Compare(const TDigestList& digests, const std::string& mirrored, const std::string& localFile) {
  const TDigestEntry* expected = digests.Find(mirrored);
  // An unreadable size becomes -1, which cannot equal a size that Write recorded, so the
  // comparison fails instead of throwing.
  const std::int64_t size = os::FileSize(localFile).value_or(-1);
  // What is on the disk is what is checked.
  const std::optional<os::Sha256Digest> digest = os::FileSha256(localFile);
  Comparison result;
  // The null and digest tests come first because the later terms dereference both. With 5000 bytes
  // recorded and 4999 on disk the result is false.
  result.same = expected != nullptr && digest && *digest == expected->digest && size == expected->size;
  result.arrived =
      (digest ? DigestHex(*digest) : Format("none (error %d computing it)", {std::int64_t(os::LastError())})) + ", " +
      std::to_string(size) + " bytes";
  result.wanted = expected != nullptr ? DigestHex(expected->digest) + ", " + std::to_string(expected->size) + " bytes"
                                      : "nothing: the distribution does not list " + mirrored;
  return result;
}

}  // namespace

const TDigestList* TDownloadVerifier::Digests() {
  if (!read_) {
    // Set before the attempt, so a list that is absent or fails to parse is neither looked for nor
    // logged again by this object.
    read_ = true;
    const std::string path = listPath_.empty() ? ExtractFilePath(os::ModuleFileName()) + TVK_DIGEST_LIST : listPath_;
    if (os::FileExists(path)) {
      TMemoryStream bytes;
      try {
        bytes.LoadFromFile(path);
        digests_ = TDigestList::Parse(std::string(bytes.Data().begin(), bytes.Data().end()));
      } catch (const Exception&) {
      }
      // A list that cannot be read lets nothing through: it holds no entry.
      if (!digests_) {
        LogLine(Format("The digest list %s cannot be read: no download can be verified", {path}));
        digests_.emplace();
      }
    }
  }
  // Null and an empty list have opposite effects: null means no list file was found and lets files
  // pass unverified, while an empty list makes every lookup fail and every file be refused.
  return digests_ ? &*digests_ : nullptr;
}

void TDownloadVerifier::Download(TCustomNetInstallLocation& location, const std::string& remoteFile,
                                 const std::string& localFile) {
  const TDigestList* digests = Digests();
  // This must spell the path as the build gave it to Note, or the lookup finds no entry and the
  // download is refused.
  const std::string mirrored = NetMirrorDirectory(location.LoginInformation()) + "\\" + remoteFile;
  const std::string server = location.LoginInformation().Hostname;
  const TDigestEntry* expected = digests != nullptr ? digests->Find(mirrored) : nullptr;
  // A file longer than recorded is not read to its end; one the list does not name, not beyond its first byte.
  location.DownloadLimit = digests == nullptr ? -1 : expected != nullptr ? expected->size : 0;
  // The location belongs to the caller and may serve further downloads, so the limit is lifted on
  // every way out, an exception from Download included.
  const ScopeExit unlimited([&] { location.DownloadLimit = -1; });
  location.Download(remoteFile, localFile);
  // An aborted download returns normally with whatever has arrived left in place and unchecked, so
  // the caller has to look at NetDownloadAborted before using the file.
  if (NetDownloadAborted) return;
  if (digests == nullptr) {
    LogLine(Format("Not verified: %s from %s (this distribution records no digests for its downloads)",
                   {remoteFile, server}));
    return;
  }
  const Comparison check = Compare(*digests, mirrored, localFile);
  if (check.same) {
    LogLine(Format("Verified: %s from %s, SHA-256 %s", {remoteFile, server, check.arrived}));
    return;
  }
  LogLine(Format("Refused: %s from %s. Expected SHA-256 %s; arrived %s", {remoteFile, server, check.wanted, check.arrived}));
  // Deleted before the throw, so that a caller catching the exception finds no refused file to
  // pick up.
  os::DeleteFile(localFile);
  throw IEDownloadRefused(
      "The file %s downloaded from %s is not the file this installation was made with: it may have been changed on "
      "the server or on its way. Nothing of it was installed.",
      {remoteFile, server});
}


bool TDownloadVerifier::KeptCopyIsGood(const std::string& mirrored, const std::string& localFile) {
  const TDigestList* digests = Digests();
  if (digests == nullptr) return true;  // as a download, which could not be verified either
  // A copy that can no longer be hashed, such as one removed since, also fails here and is fetched
  // again.
  const Comparison check = Compare(*digests, mirrored, localFile);
  if (check.same) {
    LogLine(Format("Verified again: %s, kept from an earlier run as %s, SHA-256 %s", {mirrored, localFile, check.arrived}));
    return true;
  }
  LogLine(Format("Not used: %s, kept from an earlier run as %s, is no longer the file downloaded. Expected SHA-256 %s; "
                 "found %s. It is downloaded again.",
                 {mirrored, localFile, check.wanted, check.arrived}));
  os::DeleteFile(localFile);
  return false;
}

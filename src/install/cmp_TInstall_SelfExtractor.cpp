/*
 * Joins a loading program and its archives into one executable and takes it apart again. Make
 * appends the archives in place and writes the extraction record last, so the record ends the
 * file. A TSelfExtractor reads that record once, in its constructor; its writing methods then open
 * the file afresh and find their ranges by it. The loading program needs no entry of its own: it
 * is whatever lies before setupStart.
 */
#include "install/cmp_TInstall_SelfExtractor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "archive/cmp_TTvlkCompress.h"
#include "classlib/Forms.h"
#include "os/os.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_Strings.h"

namespace {

constexpr std::int64_t kFloppyBlock = 8192;

// Appends a whole file; false when fewer bytes than its size arrived.
bool Append(os::File& to, const std::string& path) {
  os::File from = os::File::Open(path, os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting);
  if (!from) return false;
  const std::int64_t size = from.Size();
  std::vector<char> buffer(64 * 1024);
  std::int64_t copied = 0;
  for (;;) {
    const std::int64_t n = from.Read(buffer.data(), buffer.size());
    // The end of the file and a failed read both stop the loop here; the comparison with size
    // below tells them apart.
    if (n <= 0) break;
    if (to.Write(buffer.data(), std::size_t(n)) != n) return false;
    copied += n;
  }
  return copied == size;
}

// Copies Count bytes from the source's position, in blocks, with window messages between them.
bool CopyRange(os::File& from, os::File& to, std::int64_t count, std::int64_t block) {
  std::vector<char> buffer(static_cast<std::size_t>(block));
  while (count > 0) {
    // The last piece is whatever remains: 20000 bytes in blocks of 8192 go as 8192, 8192 and 3616.
    // A short read is a failure, since the range must lie wholly inside the source.
    const std::int64_t want = std::min(count, block);
    if (from.Read(buffer.data(), std::size_t(want)) != want) return false;
    if (to.Write(buffer.data(), std::size_t(want)) != want) return false;
    count -= want;
    Application->ProcessMessages();
  }
  return true;
}

// The loading program copied without what followed it in a signed self-extractor names no certificate
// table any more: a table past the file's end would make it look damaged to the system.
bool ForgetCertificateTable(os::File& exe) {
  unsigned char headers[TVK_HEADERS_READ];
  if (exe.Seek(0, os::Origin::Begin) != 0) return false;
  const std::int64_t count = exe.Read(headers, sizeof headers);
  if (count < 0) return false;
  const std::uint32_t entry = TvkSecurityDirectoryAt(headers, std::uint32_t(count));
  // No entry in the headers, or one that is already zero, leaves nothing to clear and counts as
  // success.
  if (entry == 0 || TvkGetInt32(headers + entry) == 0) return true;
  static const unsigned char zeros[8] = {};
  return exe.Seek(entry, os::Origin::Begin) == std::int64_t(entry) && exe.Write(zeros, sizeof zeros) == 8;
}

}  // namespace

TExtractionInfo ReadExtractionInfo(const std::string& path) {
  os::File file = os::File::Open(path, os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting);
  const std::int64_t size = file ? file.Size() : -1;
  auto read = [](void* context, std::uint64_t position, void* buffer, std::uint32_t count) -> int {
    os::File& f = *static_cast<os::File*>(context);
    return f.Seek(std::int64_t(position), os::Origin::Begin) == std::int64_t(position) && f.Read(buffer, count) == count;
  };
  TExtractionInfo info;
  if (size < 0 || !TvkFindExtractionRecord(read, &file, std::uint64_t(size), &info))
    throw IEInstall(
        "Could not read the extraction info from the archive file %s when trying to find the correct offset into the "
        "self extracting file",
        {path});
  return info;
}

void TSelfExtractor::Make(const std::string& setupExe, const std::string& setup1, const std::string& files1) {
  auto failed = [&](const std::string& path) {
    return IEInstall("Cannot create the self-extracting exe because %s could not be loaded onto %s", {path, setupExe});
  };
  TvkExtractionRecord record{};
  os::File exe = os::File::Open(setupExe, os::Access::ReadWrite, os::Share::DenyNone, os::Disposition::OpenExisting);
  if (!exe) throw failed(setup1);
  auto embed = [&](const std::string& path, std::int32_t& first, std::int32_t& last) {
    // Both positions are inclusive. A loading program of 100000 bytes and a setup.1 of 40000 give
    // setupStart 100000 and setupEnd 139999, and files.1 then starts at 140000.
    first = std::int32_t(exe.Seek(0, os::Origin::End));
    if (!Append(exe, path)) throw failed(path);
    last = std::int32_t(exe.Seek(0, os::Origin::Current)) - 1;
  };
  embed(setup1, record.setupStart, record.setupEnd);
  if (os::FileExists(files1)) embed(files1, record.filesStart, record.filesEnd);
  unsigned char bytes[TVK_RECORD_SIZE];
  TvkWriteExtractionRecord(&record, bytes);
  // No seek is needed: the last embed left the position at the end of the file.
  if (exe.Write(bytes, sizeof bytes) != std::int64_t(sizeof bytes)) throw failed(setup1);
}

// The record is read through path_, since path has been moved from; this relies on path_ being
// declared before info_.
TSelfExtractor::TSelfExtractor(std::string path) : path_(std::move(path)), info_(ReadExtractionInfo(path_)) {}

void TSelfExtractor::WriteLoaderAndSetup(const std::string& folder) const {
  const std::string target = WithTrailingBackslash(folder);
  os::File source = os::File::Open(path_, os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting);
  if (!source) throw IEInstall("Cannot create setup.exe on the A drive. Probably not enough room");
  {
    os::File exe = os::File::Open(target + TVK_LOADER_FILE, os::Access::ReadWrite, os::Share::Exclusive,
                                  os::Disposition::CreateAlways);
    // The source has just been opened and stands at 0, so setupStart is also the length of the
    // loading program. Only the copy has its headers changed; the self-extractor is just read.
    if (!exe || !CopyRange(source, exe, info_.setupStart, 64 * 1024) || !ForgetCertificateTable(exe))
      throw IEInstall("Cannot create setup.exe on the A drive. Probably not enough room");
  }
  os::File setup = os::File::Open(target + TVK_SETUP_ARCHIVE, os::Access::Write, os::Share::Exclusive,
                                  os::Disposition::CreateAlways);
  // The end is inclusive, hence the 1 added: 139999 - 100000 + 1 gives the 40000 bytes of setup.1.
  if (!setup || source.Seek(info_.setupStart, os::Origin::Begin) < 0 ||
      !CopyRange(source, setup, std::int64_t(info_.setupEnd) - info_.setupStart + 1, kFloppyBlock))
    throw IEInstall("Cannot create setup.1 on the A drive. Probably not enough room");
}

void TSelfExtractor::SpanFilesArchive(TTvlkCompress& engine, const std::string& folder) const {
  // The engine works straight from the self-extractor, with no separate files.1 written first. The
  // caller has to know from Info() that one is embedded: without it Make leaves filesStart at 0.
  engine.SetOffset(info_.filesStart);
  engine.SetCompressedFile(path_);
  engine.TransferToDisks(WithTrailingBackslash(folder), TVK_FILES_ARCHIVE);
}

// The engine's transfer of a single-file archive onto numbered disk files, and its uncompressed copy.
#include <algorithm>
#include <vector>

#include "archive/cmp_TTvlkCompress.h"
#include "archive/cmp_TTvlkCompress_Internal.h"
#include "os/scope_exit.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_API.h"
#include "support/routines_Strings.h"

using namespace tvk_archive;

namespace {

// This one size serves the transfer's stack buffer and the copy's heap buffer. The copy also takes
// any read shorter than it as the end of the file.
constexpr int kChunk = 8192;
constexpr int kMaxDisks = 255;  // disk numbers are stored in one byte

// Only the extension changes from disk to disk: "set.1" with disk 12 becomes "set.12" in Dir.
std::string DiskName(const std::string& dir, const std::string& diskFileName, int disk) {
  return WithTrailingBackslash(dir) + ChangeFileExt(ExtractFileName(diskFileName), "." + std::to_string(disk));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Transfer to disks

std::unique_ptr<TStream> TTvlkCompress::OpenArchiveFile(const std::string& name, unsigned mode) {
  return OpenStream(name, mode, kCannotCreateFile);
}

// Clears Abort first, so a request made before the call has no effect. An EtcAborted ends here
// after OnAborted, while other engine errors leave Abort set and travel on to the caller.
void TTvlkCompress::TransferToDisks(const std::string& destDir, const std::string& diskFileName) {
  abort_ = false;
  const bool spanned = headers_.Spanned;
  const ScopeExit end([&] {
    // The table now describes the disk set, not CompressedFile: read it afresh next time.
    loaded_ = false;
    headers_.Spanned = spanned;
    // Closes the source on the failure paths too, where TransferFiles does not reach its own
    // reset.
    archive_.reset();
  });
  try {
    TransferFiles(destDir, diskFileName);
  } catch (const EtcAborted&) {
    if (OnAborted) OnAborted(this);
  } catch (const Exception&) {
    abort_ = true;
    throw;
  }
}

// Disk 1 first gets a table of the final size as a placeholder. The entries' data follow, and each
// record is changed in memory to its place in the set. At the end disk 1 is reopened and the true
// table overwrites the placeholder.
void TTvlkCompress::TransferFiles(const std::string& destDirectory, const std::string& diskFileName) {
  if (ExtractFileExt(diskFileName) != ".1")
    throw ETvlkCompress("The first disk file %s must have the extension .1", {diskFileName});
  EnsureLoaded();
  if (headers_.Spanned) throw ETvlkCompress("The archive %s is already a disk set", {compressedFile_});
  currentDisk_ = 1;
  // Must be set before the first WriteTo, which writes the header table only for a spanned
  // archive.
  headers_.Spanned = true;
  ResetTotals();

  std::string destDir = destDirectory;
  archive_ = OpenStream(compressedFile_, fmOpenRead | fmShareDenyNone, kCannotOpenArchive);
  TStream& source = *archive_;
  const std::int64_t sourceSize = source.Size();
  std::string destName = WithTrailingBackslash(destDir) + ExtractFileName(diskFileName);
  CreateDirectoryPath(destDir);
  std::unique_ptr<TStream> dest = OpenArchiveFile(destName, fmCreate);

  // Until the final table replaces it, disk 1 carries a count no reader accepts, so a transfer that
  // stops early never leaves a disk set that looks whole.
  headers_.WriteTo(*dest);
  dest->SetPosition(0);
  WriteArchivePrefix(*dest, -1, true);
  // Data start behind the reserved table: with three entries, at the prefix size plus three header
  // sizes.
  dest->Seek(0, TSeekOrigin::soEnd);

  for (int i = 0; i < headers_.Count(); ++i) {
    TFileHeaderRecord& record = headers_.Items(i).Record;
    FillFromEntry(record);
    // Both bounds are taken before the record is changed below, because the setters overwrite the
    // source positions they come from. Offset counts for the source only; the disk files start at
    // 0.
    const std::int64_t start = std::int64_t(offset_) + record.DataStart();
    const std::int64_t limit = std::int64_t(offset_) + record.EndPosition();
    // EndPosition is the last byte itself, not the one after it, so an empty entry has limit equal
    // to start - 1 and is accepted. A limit at or past the source's size is refused.
    if (start < 0 || limit < start - 1 || limit >= sourceSize)
      throw ETvlkCompress(kCorruptEntry, {record.SourceName()});
    source.SetPosition(start);
    record.SetDataStart(std::int32_t(dest->Position()));
    record.SetFirstDisk(std::uint8_t(currentDisk_));
    while (TransferChunk(source, limit, dest, destDir, diskFileName, destName) != 0) {
    }
    // Again the last byte written, counted in the disk file open now, which may be a later one
    // than the file DataStart refers to.
    record.SetEndPosition(std::int32_t(dest->Position() - 1));
    record.SetLastDisk(std::uint8_t(currentDisk_));
  }

  // The last disk file and the source are closed before disk 1 is opened again.
  dest.reset();
  archive_.reset();
  std::unique_ptr<TFileStream> first = OpenDisk(1, fmOpenReadWrite | fmShareDenyNone, destName);
  // The table has the same number of headers as the placeholder, so it fills that space exactly
  // and leaves the data behind it alone.
  headers_.WriteTo(*first);
}

// Moves at most one buffer and returns the source bytes moved, 0 once the entry is done. With
// position 0 and limit 9999 the calls return 8192, 1808 and 0. Dest, destDir and destName are
// references because a change of disk replaces them for the calls that follow.
std::int64_t TTvlkCompress::TransferChunk(TStream& source, std::int64_t limit, std::unique_ptr<TStream>& dest,
                                          std::string& destDir, const std::string& diskFileName,
                                          std::string& destName) {
  if (abort_) throw EtcAborted(kAborted);
  const std::int64_t position = source.Position();
  if (position > limit) return 0;
  char buffer[kChunk];
  const std::int64_t want = std::min<std::int64_t>(kChunk, limit - position + 1);
  const std::int64_t got = source.Read(buffer, want);
  if (got <= 0) throw ETvlkCompress("Cannot read the compressed file %s", {compressedFile_});
  ProcessMessages();
  // A negative result counts as nothing written, so the remainder below starts at a valid place in
  // the buffer.
  const std::int64_t written = std::max<std::int64_t>(dest->Write(buffer, got), 0);
  // A short write means the disk is full. If 5000 of 8192 bytes fitted, the other 3192 open the
  // next disk, and they must fit there whole.
  if (written < got) {
    // The full disk's file is closed before OnNewDisk runs.
    dest.reset();
    if (currentDisk_ >= kMaxDisks) throw ETvlkCompress("A disk set cannot have more than %d disks", {kMaxDisks});
    ++currentDisk_;
    if (!OnNewDisk)
      throw ETvlkCompress(
          "There was no event handler for the OnNewDisk event, therefore no new disk could be inserted");
    OnNewDisk(this, currentDisk_, destDir);
    destName = DiskName(destDir, diskFileName, currentDisk_);
    CreateDirectoryPath(destDir);
    dest = OpenArchiveFile(destName, fmCreate);
    if (dest->Write(buffer + written, got - written) < got - written)
      throw ETvlkCompress("There is too little space on this disk to operate");
  }
  // Counts the chunk once, even when it was split over two disks.
  stats_.BytesDone += got;
  stats_.FilePercent = Percentage(double(stats_.BytesDone), double(stats_.CompressedSize));
  stats_.TotalBytesDone += got;
  stats_.TotalPercent = Percentage(double(stats_.TotalBytesDone), double(stats_.TotalCompressed));
  if (OnStatus) OnStatus(this, stats_);
  return got;
}

// ---------------------------------------------------------------------------------------------------
// Uncompressed copy

bool TTvlkCompress::SameFile(const std::string& a, const std::string& b) {
  // Compares full paths without regard to case, then short names. When a full path cannot be had,
  // the names are compared as given; when a short name is missing, the files count as different.
  auto fullA = os::FullPathName(a);
  auto fullB = os::FullPathName(b);
  if (!fullA || !fullB) return SameText(a, b);
  if (SameText(*fullA, *fullB)) return true;
  // Another spelling of one file: its short name against its long one.
  auto shortA = os::ShortPathName(*fullA);
  auto shortB = os::ShortPathName(*fullB);
  return shortA && shortB && SameText(*shortA, *shortB);
}

void TTvlkCompress::CopyUncompressed(const std::string& source, const std::string& dest) {
  abort_ = false;
  offset_ = 0;
  // A skip left over from an earlier operation would otherwise suppress this copy.
  SkipFile = false;
  extractDirectory_ = WithoutTrailingBackslash(ExtractFilePath(dest));
  DestFileName = ExtractFileName(dest);
  // Refuses an unusable destination name before anything is created.
  CheckFileName(source, EntryFileName(dest));
  std::string target = dest;

  bool replace = true;
  if (os::FileExists(target)) {
    TFileNewerResult r = TVersionResource::IsFileNewerByName(source, target, overwrite_);
    if (r == fnCompareFailed) throw ETvlkCompress(kCompareFailed);
    replace = r != fnSame && r != fnKeep;
    if (replace && OnReplace) {
      OnReplace(this, TlzhFileStats{});
      // The handler may have changed DestFileName or ExtractDirectory, so the target is worked out
      // again from them.
      target = Destination(source);
    }
  }
  if (!replace || SkipFile) return;
  // Creating the destination would empty the source before a byte was read.
  if (SameFile(source, target)) return;

  stats_ = TlzhFileStats{};
  stats_.FileName = source;
  auto input = OpenStream(source, fmOpenRead | fmShareDenyNone, kCannotOpenFile);
  stats_.OriginalSize = input->Size();
  CreateDirectoryPath(ExtractFilePath(target));
  PendingFile pending(target);
  THandleStream* output = &pending.Stream();

  std::vector<char> buffer(kChunk);
  for (;;) {
    // The leading :: selects the free function that raises EAbort; a plain Abort() here would be
    // the member that just reads the flag.
    if (abort_) ::Abort();
    const std::int64_t got = input->Handle().Read(buffer.data(), kChunk);
    if (got < 0) throw ETvlkCompress("Cannot read the file %s", {source});
    if (std::max<std::int64_t>(output->Write(buffer.data(), got), 0) < got) LostBytes();
    stats_.BytesDone += got;
    stats_.TotalBytesDone += got;
    stats_.FilePercent = Percentage(double(stats_.BytesDone), double(stats_.OriginalSize));
    stats_.TotalPercent = Percentage(double(stats_.TotalBytesDone), double(stats_.OriginalSize));
    if (OnStatus) OnStatus(this, stats_);
    ProcessMessages();
    // A file of exactly 16384 bytes takes a third read that returns 0, and an empty file ends on
    // its first pass.
    if (got < kChunk) break;
  }
  // Catches a source whose size changed after it was opened, and a short read that ended the loop
  // early.
  if (stats_.BytesDone != stats_.OriginalSize) throw ETvlkCompress("The file %s was not copied completely", {source});
  // The date goes onto the temporary file, so a failure here still leaves the existing destination
  // untouched.
  auto date = input->Handle().LastWriteTime();
  if (!date || !output->Handle().SetLastWriteTime(*date))
    throw ETvlkCompress("Cannot set the date of the file just extracted.");
  stats_.FileDone = 1;
  if (OnStatus) OnStatus(this, stats_);
  PutInPlace(pending);
}

/*
 * Drives the archive engine through adding, extracting and copying, and checks the bytes on disk,
 * the error messages and the events it raises. Apart from the percentage table, the tests work in
 * a scratch folder of their own: they write source files, pack them with the shared helpers, then
 * compare the result with the sources or with a saved copy of the archive. One engine usually
 * serves several operations in a row, so its handlers and settings stay in force until a test
 * replaces them, and the order of steps matters. Some tests patch header fields by byte offset,
 * where 5 is the length of the prefix that holds the entry count.
 */
#include <gtest/gtest.h>

#include <functional>

#include "archive/cmp_TTvlkCompress.h"
#include "archive_test_data.h"
#include "support/exceptions_Tavelock.h"

namespace {

using archivetest::GetInt32;
using archivetest::MessageOf;
using archivetest::PutInt32;
using tvktest::ReadFile;
using tvktest::WriteFile;

// The sizes sit on, just below and just above 4096 and 65536, where an error of one in buffer
// handling would show, with the empty file and a single byte as the lower extremes.
TEST(ArchiveEngine, RoundTripsAtEdgeSizes) {
  std::cout << "seed " << archivetest::kSeed << "\n";
  tvktest::ScratchDir dir;
  std::vector<std::string> files;
  std::vector<std::size_t> sizes = {0, 1, 4095, 4096, 4097, 8192, 65535, 65536, 65537, 300000};
  for (std::size_t size : sizes) {
    files.push_back(dir / ("f" + std::to_string(size) + ".dat"));
    WriteFile(files.back(), archivetest::SampleBytes(size, archivetest::kSeed + unsigned(size)));
    // The date is set before the files are added, so the archive stores it. The check on the
    // extracted copies can then only pass if the date travelled through the archive, as a fresh
    // file would carry the current time.
    ASSERT_TRUE(os::File::Open(files.back(), os::Access::ReadWrite, os::Share::DenyNone, os::Disposition::OpenExisting)
                    .SetLastWriteTime(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0)));
  }
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, dir / "a.tvk", files, lzcOverwrite, 12);

  std::vector<TlzhFileStats> finals;
  // Assigned only after the add, so the list holds extraction reports alone. One final report per
  // entry, in list order, is what lets finals[i] be matched with sizes[i] below.
  engine.OnStatus = [&](TTvlkCompress*, const TlzhFileStats& s) {
    if (s.FileDone) finals.push_back(s);
  };
  archivetest::ExtractFiles(engine, dir / "a.tvk", dir / "out", files);
  ASSERT_EQ(finals.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::string out = dir / ("out\\" + ExtractFileName(files[i]));
    EXPECT_EQ(ReadFile(out), ReadFile(files[i]));
    EXPECT_EQ(os::FileAge(out).value_or(0), EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
    EXPECT_EQ(finals[i].BytesDone, std::int64_t(sizes[i]));
    // An empty file ends at 0 percent, not 100: there is nothing to divide by, and Percentage
    // gives 0 for 0 of 0.
    EXPECT_EQ(finals[i].FilePercent, sizes[i] == 0 ? 0 : 100);
  }
  EXPECT_EQ(finals.back().TotalPercent, 100);
  EXPECT_FALSE(engine.Abort());
  EXPECT_EQ(engine.FilesToProcess().Count(), 0);
}

// The numbers 5 and 6 handed to AddFiles are the ids that IndexOfFileId later finds. They differ
// from the entries' positions, 0 and 1, so mixing up id and index would fail the test.
TEST(ArchiveEngine, AppendKeepsEntriesAndOverwriteDropsThem) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "one", "first file");
  WriteFile(dir / "two", "second file");
  const std::string archive = dir / "sub\\dir\\a.tvk";  // missing folders are made
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, archive, {dir / "one"}, lzcOnlyAdd, 5);  // a missing archive is created
  const std::string afterOne = ReadFile(archive);
  archivetest::AddFiles(engine, archive, {dir / "two"}, lzcOnlyAdd, 6);
  const std::string afterTwo = ReadFile(archive);
  // The first 5 bytes are left out of the comparison because the prefix has to change: its count
  // goes from 1 to 2. Everything after it, the first entry's header and data, must stay byte for
  // byte.
  EXPECT_EQ(afterTwo.substr(5, afterOne.size() - 5), afterOne.substr(5));  // old entry untouched
  EXPECT_EQ(GetInt32(afterTwo, 0), 2);
  EXPECT_EQ(engine.FileCount(), 2);
  engine.LoadHeaders();
  EXPECT_EQ(engine.IndexOfFileId(5), 0);
  EXPECT_EQ(engine.IndexOfFileId(6), 1);
  EXPECT_EQ(engine.IndexOfFileId(7), -1);  // no entry must not read as entry 0
  EXPECT_EQ(engine.IndexOfFileId(-1), -1);
  EXPECT_EQ(engine.IndexOfFileId(2000), -1);

  // Overwriting starts the archive afresh even though it exists, so id 5 is gone and the count
  // falls back from 2 to 1.
  archivetest::AddFiles(engine, archive, {dir / "two"}, lzcOverwrite, 6);
  EXPECT_EQ(engine.FileCount(), 1);
  engine.LoadHeaders();
  EXPECT_EQ(engine.IndexOfFileId(5), -1);
  TlzhFileStats stats;
  engine.GetFileStats(0, stats);
  EXPECT_EQ(stats.FileName, dir / "two");
  // "second file" has 11 characters, which tells this entry from the 10 of "first file".
  EXPECT_EQ(stats.OriginalSize, 11);
  EXPECT_EQ(MessageOf([&] { engine.GetFileStats(1, stats); }), "Tried to access the 1th file. This file is not defined");
}

// Stopping an append part way must give back the archive as it was. The second pass adds to the
// same file as the first, so it also shows that an engine whose abort flag is still set can start
// a new operation.
TEST(ArchiveEngine, AbortDuringAddLeavesAReadableArchive) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "small", "small file");
  WriteFile(dir / "big", archivetest::RandomBytes(300000));
  const std::string archive = dir / "a.tvk";
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, archive, {dir / "small"});
  const std::string before = ReadFile(archive);

  // Each way of stopping: the flag seen at the next status step, or a handler's silent EAbort.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "EAbort" : "Abort flag");
    int aborted = 0;
    engine.OnAborted = [&](TObject*) { ++aborted; };
    engine.OnStatus = [&](TTvlkCompress* e, const TlzhFileStats& s) {
      // Only the large file triggers the stop. It comes first in the list, so the small file after
      // it must not be added either, or the archive would differ from the saved copy.
      if (s.FileName != dir / "big") return;
      // This throws out of the handler at once, so the line below is not reached. SetAbort merely
      // sets the flag and lets the handler return. Both must end the same way: no exception for
      // the caller, one OnAborted call and the flag set.
      if (silent) ::Abort();
      e->SetAbort(true);
    };
    EXPECT_NO_THROW(archivetest::AddFiles(engine, archive, {dir / "big", dir / "small"}, lzcOnlyAdd));
    EXPECT_EQ(aborted, 1);
    EXPECT_TRUE(engine.Abort());
    EXPECT_EQ(ReadFile(archive), before);  // the unfinished entry is gone, the prefix never counted it
    EXPECT_EQ(engine.FileCount(), 1);
  }
}

// Each row prepares a destination, extracts over it under one rule and looks at which contents
// survive. Dates count in days, so stamp - 1 is a file one day older than the source. An equal
// date keeps the destination: only a strictly newer source replaces it.
TEST(ArchiveEngine, ExtractionRules) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "src.txt", "new contents");
  const TDateTime stamp = EncodeDate(2010, 6, 1);
  os::File::Open(dir / "src.txt", os::Access::ReadWrite, os::Share::DenyNone, os::Disposition::OpenExisting)
      .SetLastWriteTime(stamp);
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, dir / "a.tvk", {dir / "src.txt"});
  const std::string dest = dir / "out\\src.txt";

  // Unversioned files tie on version, so the dates decide under owVersionDate as under owDate.
  struct Row {
    const char* why;
    TOverwriteType mode;
    bool exists;
    TDateTime destDate;
    bool replaced;
  };
  const Row rows[] = {
      {"always over a newer file", owAlways, true, stamp + 10, true},
      {"never over an older file", owNever, true, stamp - 10, false},
      {"never with no destination", owNever, false, 0, true},
      {"date: destination older", owDate, true, stamp - 1, true},
      {"date: destination newer", owDate, true, stamp + 1, false},
      {"date: same date", owDate, true, stamp, false},
      {"version and date: tie, destination older", owVersionDate, true, stamp - 1, true},
      {"version and date: tie, destination newer", owVersionDate, true, stamp + 1, false},
      {"version: unversioned both, missing destination", owVersion, false, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    tvktest::RemoveTree(dir / "out");
    if (row.exists) {
      os::CreateDirectory(dir / "out");
      WriteFile(dest, "old");
      // The date has to be set after the contents are written, since writing would move it to the
      // current time and make every existing destination look newer than the source.
      os::File::Open(dest, os::Access::ReadWrite, os::Share::DenyNone, os::Disposition::OpenExisting)
          .SetLastWriteTime(row.destDate);
    }
    int statusCalls = 0, doneCalls = 0;
    engine.OnStatus = [&](TTvlkCompress*, const TlzhFileStats& s) {
      ++statusCalls;
      doneCalls += s.FileDone;
    };
    engine.SetOverwrite(row.mode);
    archivetest::ExtractFiles(engine, dir / "a.tvk", dir / "out", {dir / "src.txt"});
    EXPECT_EQ(ReadFile(dest), row.replaced ? "new contents" : "old");
    // A file that is kept still gets its closing report, so a caller counting finished files stays
    // in step. For a kept file that report is also the only one, as no data is unpacked.
    EXPECT_EQ(doneCalls, 1);
    if (!row.replaced) {
      EXPECT_EQ(statusCalls, 1);
    }
  }
}

// An extraction or a copy given its own folder, name and rule runs under them alone, failing or not: the
// engine's own settings are as they were afterwards, and the next operation runs under those.
TEST(ArchiveEngine, AnOperationsOwnOptionsDoNotOutliveIt) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "src.txt", "new contents");
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, dir / "a.tvk", {dir / "src.txt"});
  os::CreateDirectory(dir / "shared");
  os::CreateDirectory(dir / "own");
  WriteFile(dir / "shared\\src.txt", "kept");
  WriteFile(dir / "own\\renamed.txt", "old");
  // The shared settings are chosen to clash with the ones passed below. If owNever leaked into the
  // first Extract, renamed.txt would still read "old"; if owAlways outlived its call, the last
  // extraction would replace "kept".
  engine.SetExtractDirectory(dir / "shared");
  engine.SetOverwrite(owNever);
  const auto unchanged = [&] {
    EXPECT_EQ(engine.ExtractDirectory(), dir / "shared");
    EXPECT_EQ(engine.DestFileName, "");
    EXPECT_EQ(engine.Overwrite(), owNever);
  };

  engine.FilesToProcess().Add(dir / "src.txt");
  engine.Extract({dir / "own", "renamed.txt", owAlways});
  EXPECT_EQ(ReadFile(dir / "own\\renamed.txt"), "new contents");
  unchanged();
  engine.CopyUncompressed(dir / "src.txt", {dir / "own", "copy.txt", owAlways});
  EXPECT_EQ(ReadFile(dir / "own\\copy.txt"), "new contents");
  unchanged();
  engine.FilesToProcess().Add(dir / "src.txt");
  // The list is filled again beforehand because an extraction empties it. The name ".." is refused
  // with an exception, which checks that the settings are restored on the failing path too.
  EXPECT_THROW(engine.Extract({dir / "own", "..", owAlways}), ETvlkCompress);
  unchanged();
  EXPECT_THROW(engine.CopyUncompressed(dir / "missing.txt", {dir / "own", "gone.txt", owAlways}), ETvlkCompress);
  unchanged();

  // The engine's own settings again: never over the file there.
  archivetest::ExtractFiles(engine, dir / "a.tvk", dir / "shared", {dir / "src.txt"});
  EXPECT_EQ(ReadFile(dir / "shared\\src.txt"), "kept");
}

TEST(ArchiveEngine, ExtractionEventsAndNames) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "a.txt", "AAA");
  WriteFile(dir / "b.txt", "BBB");
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, dir / "a.tvk", {dir / "a.txt", dir / "b.txt"});

  bool unexpected = false;
  engine.OnAfterExtracting = [&](TTvlkCompress*, const TlzhFileStats&) { unexpected = true; };
  engine.OnListing = [&](TTvlkCompress*, const TlzhFileStats&) { unexpected = true; };
  engine.OnBeforeExtracting = [&](TTvlkCompress* e, const TlzhFileStats& s) {
    if (s.FileName == dir / "a.txt") e->DestFileName = "C:\\ignored\\renamed.txt";  // only the name part counts
    if (s.FileName == dir / "b.txt") e->SkipFile = true;
  };
  // A line is matched without regard to case, and what follows the semicolon is not part of the
  // name: "A.TXT;field" finds the entry stored as a.txt.
  archivetest::ExtractFiles(engine, dir / "a.tvk", dir / "out", {dir / "A.TXT;field", dir / "b.txt"});
  EXPECT_EQ(ReadFile(dir / "out\\renamed.txt"), "AAA");
  EXPECT_FALSE(os::FileExists(dir / "out\\b.txt"));
  EXPECT_FALSE(unexpected);
  // The name set by the handler holds for one file and is cleared afterwards; otherwise the next
  // file would be written under it too.
  EXPECT_EQ(engine.DestFileName, "");

  // A missing name stops the extraction at that line.
  engine.OnBeforeExtracting = nullptr;
  // The missing name stands first, so a.txt must not appear in out2. The list is emptied after the
  // failure as well, and no stale lines reach the next extraction.
  EXPECT_EQ(MessageOf([&] {
              archivetest::ExtractFiles(engine, dir / "a.tvk", dir / "out2", {dir / "missing.txt", dir / "a.txt"});
            }),
            "The file <" + dir / "missing.txt" + "> was not found in the archive <" + dir / "a.tvk" + ">");
  EXPECT_TRUE(engine.Abort());
  EXPECT_FALSE(os::FileExists(dir / "out2\\a.txt"));
  EXPECT_EQ(engine.FilesToProcess().Count(), 0);

  EXPECT_EQ(MessageOf([&] { archivetest::ExtractFiles(engine, dir / "a.tvk", "", {dir / "a.txt"}); }),
            "Unable to create directory");
  // Naming an archive that does not exist is accepted here; the error comes only when the headers
  // are read.
  engine.SetCompressedFile(dir / "none.tvk");
  EXPECT_EQ(MessageOf([&] { engine.LoadHeaders(); }), "Cannot open the compressed file " + dir / "none.tvk");
  EXPECT_EQ(MessageOf([&] { engine.DiskFull(); }), "The disk is full");
}

// Damage inside an entry: each row ends in an error naming the entry, no partial file stays behind, and a
// file the entry was to replace stays as it was.
TEST(ArchiveEngine, DamagedEntriesFailCleanly) {
  tvktest::ScratchDir dir;
  const std::string payload = archivetest::SampleBytes(200000);
  WriteFile(dir / "p.dat", payload);
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, dir / "a.tvk", {dir / "p.dat"});
  const std::string good = ReadFile(dir / "a.tvk");
  const std::string corrupt = "The compressed data of the file " + dir / "p.dat" + " is corrupt";
  const std::string sizeMismatch =
      "The decompressed file's size does not match with the actual size of the file.  The file is " + dir / "p.dat";
  // EndPosition is the position of the entry's last byte, not one past it. This is the only entry,
  // so end + 10 lies beyond the file, and after four bytes of "junk" are appended end + 4 takes in
  // exactly those.
  const std::int32_t end = GetInt32(good, 5 + 16);
  struct Row {
    const char* why;
    std::function<void(std::string&)> damage;
    std::string message;
  };
  const Row rows[] = {
      {"DataStart past the end", [](std::string& b) { PutInt32(b, 5 + 132, 1 << 24); }, corrupt},
      {"DataStart negative", [](std::string& b) { PutInt32(b, 5 + 132, -100); }, corrupt},
      {"EndPosition past the end", [=](std::string& b) { PutInt32(b, 5 + 16, end + 10); }, corrupt},
      {"EndPosition before DataStart", [](std::string& b) { PutInt32(b, 5 + 16, 100); }, corrupt},
      {"stream cut short", [=](std::string& b) { PutInt32(b, 5 + 16, end - 50); }, corrupt},
      {"bytes after the stream's end", [=](std::string& b) { b += "junk"; PutInt32(b, 5 + 16, end + 4); }, corrupt},
      {"flipped bits in the data", [](std::string& b) { for (int i = 0; i < 64; ++i) b[400 + i] ^= 0x55; }, corrupt},
      {"OriginalSize too small", [](std::string& b) { PutInt32(b, 5 + 128, 1000); }, sizeMismatch},
      {"OriginalSize too large", [](std::string& b) { PutInt32(b, 5 + 128, 300000); }, sizeMismatch},
      {"disk numbers in a single file", [](std::string& b) { b[5 + 12] = 3; }, corrupt},
      {"date far outside the calendar", [](std::string& b) { b[5 + 11] = char(0xc9); },
       "Cannot set the date of the file just extracted."},
  };
  for (const Row& row : rows) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(row.why) + (replacing ? ", replacing a file" : ""));
      std::string bytes = good;
      row.damage(bytes);
      WriteFile(dir / "bad.tvk", bytes);
      engine.SetCompressedFile(dir / "bad.tvk");
      // Loading stands outside MessageOf, so the damaged fields must get through it without an
      // exception; they are to be caught when the entry is extracted.
      engine.LoadHeaders();
      os::CreateDirectory(dir / "out");
      if (replacing) WriteFile(dir / "out\\p.dat", "the old file");
      EXPECT_EQ(MessageOf([&] { archivetest::ExtractFiles(engine, dir / "bad.tvk", dir / "out", {dir / "p.dat"}); }),
                row.message);
      if (replacing) EXPECT_EQ(ReadFile(dir / "out\\p.dat"), "the old file");
      else EXPECT_FALSE(os::FileExists(dir / "out\\p.dat"));
      // With a file to replace, the old one is the single match; without one the folder must be
      // empty. This also catches leftovers under another name, which the checks on p.dat would
      // miss.
      EXPECT_EQ(os::FindFiles(dir / "out\\*").size(), replacing ? 1u : 0u) << "no temporary file stays";
      // Clears the old file so that the next pass, which may expect an empty folder, does not find
      // it.
      os::DeleteFile(dir / "out\\p.dat");
      engine.SetCompressedFile("");
    }
  }
}

TEST(ArchiveEngine, AbortDuringExtractRemovesThePartialFile) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "p.dat", archivetest::RandomBytes(100000));
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, dir / "a.tvk", {dir / "p.dat"});
  int aborted = 0;
  engine.OnAborted = [&](TObject*) { ++aborted; };
  engine.OnStatus = [](TTvlkCompress* e, const TlzhFileStats& s) {
    // Waiting for more than 10000 bytes makes sure that output exists when the stop comes. With
    // reports every 4096 bytes, the third, at 12288, is the first to set the flag.
    if (s.BytesDone > 10000) e->SetAbort(true);
  };
  EXPECT_NO_THROW(archivetest::ExtractFiles(engine, dir / "a.tvk", dir / "out", {dir / "p.dat"}));
  EXPECT_EQ(aborted, 1);
  EXPECT_TRUE(engine.Abort());
  EXPECT_FALSE(os::FileExists(dir / "out\\p.dat"));
}

TEST(ArchiveEngine, AddRefusesToGrowPastTwoGigabytes) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "x", "x");
  const std::string archive = dir / "big.tvk";
  TTvlkCompress engine(nullptr);
  archivetest::AddFiles(engine, archive, {dir / "x"});
  // Stretch the one entry (sparsely) so that it ends just below 2 GB.
  std::string bytes = ReadFile(archive);
  // 0x7fffffa0 is 95 below the largest signed 32-bit value, while a header takes more than 130
  // bytes, so the next entry's positions could not be stored.
  const std::int32_t next = 0x7fffffa0;  // too close for one more header and its data
  PutInt32(bytes, 5 + 16, next - 1);
  PutInt32(bytes, 5 + 124, next);
  WriteFile(archive, bytes);
  {
    // Seeking and setting the end gives the file its size without writing 2 GB of data. The braces
    // end the handle's lifetime before the archive is opened again for adding.
    os::File f = os::File::Open(archive, os::Access::ReadWrite, os::Share::DenyNone, os::Disposition::OpenExisting);
    ASSERT_EQ(f.Seek(next, os::Origin::Begin), next);
    ASSERT_TRUE(f.SetEnd());
  }
  EXPECT_EQ(MessageOf([&] { archivetest::AddFiles(engine, archive, {dir / "x"}, lzcOnlyAdd); }),
            "The archive " + archive + " cannot grow beyond 2 GB");
  EXPECT_EQ(os::FileSize(archive).value_or(0), next);
  std::string prefix(5, '\0');
  // Reads just the prefix, as loading the whole file would take 2 GB of memory. The count must
  // still be 1: the refused entry was not recorded.
  os::File::Open(archive, os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting).Read(prefix.data(), 5);
  EXPECT_EQ(GetInt32(prefix, 0), 1);
}

// Exact halves go to the even neighbour: 12.5 gives 12, 37.5 gives 38 and 2.5 gives 2. A zero
// divisor or a negative share gives 0, and 600 percent is held at 255.
TEST(ArchiveEngine, Percentages) {
  struct Row {
    double a, b;
    int expected;
  };
  // 295000 / 1000000 × 100 is 29.5 as a double, a hair under it in the x87's wider registers.
  const Row rows[] = {{1, 2, 50},  {1, 8, 12}, {3, 8, 38},     {5, 200, 2},     {0, 0, 0},
                      {5, 0, 0},   {-5, 100, 0}, {600, 100, 255}, {295000, 1000000, 30}};
  for (const Row& row : rows) EXPECT_EQ(Percentage(row.a, row.b), row.expected) << row.a << "/" << row.b;
}

}  // namespace

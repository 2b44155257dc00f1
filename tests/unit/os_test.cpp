// The os layer, through os.h only: the same tests run natively and, under Wine, against Win32.
#include "os/os.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using os::Access;
using os::Disposition;
using os::File;
using os::Share;

// Drives the os layer through files, folders, locks and registry keys, and checks the last error
// along with the result, reading it before another os call can replace it. The file and registry
// fixtures give each test its own folder or key, named with Unique() and removed as a tree
// afterwards, so tests do not meet each other's leftovers. Handles close when their objects go out
// of scope, and many inner blocks exist just to end a handle's life before the next step. Listings
// are compared through Normalised(), because neither their order nor their case is fixed.
std::string Unique() {
  static std::random_device device;
  // The clock as well, in case the random device is deterministic on some runtime.
  const auto ms = static_cast<unsigned long long>(os::Now() * 86400000.0);
  // The cast keeps only the low bits of the millisecond count, which are the ones that change from
  // call to call.
  return std::to_string(device() ^ static_cast<unsigned>(ms));
}

// Only ASCII letters change. The bytes of a multi-byte UTF-8 character lie outside a to z, so
// names in other scripts pass through whole.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Names sorted without regard to case, to compare listings whose order or case the system may choose.
std::vector<std::string> Normalised(std::vector<std::string> names) {
  for (auto& name : names) name = Upper(name);
  // Sorting comes after the change of case; the other way round, "Beta" and "alpha" could land in
  // a different order than "BETA" and "ALPHA".
  std::sort(names.begin(), names.end());
  return names;
}

// Works from the deepest level up, because a folder that still holds something cannot be removed.
// Results are ignored, so an entry that resists deletion leaves its parent folders behind without
// failing the test. The recursion depends on FindFiles leaving out "." and "..".
void RemoveTree(const std::string& dir) {
  for (const auto& entry : os::FindFiles(dir + "\\*")) {
    const std::string path = dir + "\\" + entry.name;
    if (entry.directory) {
      RemoveTree(path);
    } else {
      os::DeleteFile(path);
    }
  }
  os::RemoveDirectory(dir);
}

// A TDateTime counts days, so one millisecond is 1/86,400,000 of a unit. It serves as the
// tolerance when dates are compared.
constexpr double kOneMs = 1.0 / 86400000.0;

// A fresh folder below the system's temporary folder for each test.
class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto temp = os::TempPath();
    ASSERT_TRUE(temp);
    // Paths are built by appending straight to the temporary folder, which works only if it ends
    // in a backslash.
    ASSERT_EQ(temp->back(), '\\');
    dir_ = *temp + "tvk-os-" + Unique();
    ASSERT_TRUE(os::CreateDirectory(dir_)) << dir_ << " error " << os::LastError();
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  // Replaces an existing file, and closes it on return so that the caller can open it again at
  // once. A failed ASSERT leaves only this helper: the test is marked as failed, but its body
  // carries on.
  void Write(const std::string& name, const std::string& text) {
    File file = File::Open(Path(name), Access::Write, Share::Exclusive, Disposition::CreateAlways);
    ASSERT_TRUE(file) << name << " error " << os::LastError();
    ASSERT_EQ(file.Write(text.data(), text.size()), static_cast<std::int64_t>(text.size()));
  }

  // Failures come back as marker texts, so a comparison with the expected content fails and shows
  // which step went wrong. DenyWrite means this cannot open a file that somebody still has open
  // for writing.
  static std::string Read(const std::string& path) {
    File file = File::Open(path, Access::Read, Share::DenyWrite, Disposition::OpenExisting);
    if (!file) return "<cannot open>";
    std::string text(static_cast<std::size_t>(file.Size()), '\0');
    if (file.Read(text.data(), text.size()) != static_cast<std::int64_t>(text.size())) return "<cannot read>";
    return text;
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------------------------------
// Open files

TEST_F(OsFiles, SecondOpenObeysBothShareModes) {
  struct Case {
    Access firstAccess;
    Share firstShare;
    Access secondAccess;
    Share secondShare;
    bool allowed;
  };
  // An open succeeds only if both directions agree: the first share mode must permit the second
  // access, and the second share mode must permit the access the first already has. Two writers
  // that both deny reading get along, since neither of them reads.
  const Case cases[] = {
      {Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite, true},
      {Access::Read, Share::DenyWrite, Access::Write, Share::DenyNone, false},
      {Access::Read, Share::DenyWrite, Access::ReadWrite, Share::DenyNone, false},
      {Access::Read, Share::DenyNone, Access::Read, Share::DenyWrite, true},
      {Access::Write, Share::DenyNone, Access::Read, Share::DenyWrite, false},  // would deny the writer
      {Access::Read, Share::DenyNone, Access::Write, Share::DenyRead, false},   // would deny the reader
      {Access::Write, Share::DenyRead, Access::Write, Share::DenyRead, true},
      {Access::Write, Share::DenyRead, Access::Read, Share::DenyNone, false},
      {Access::ReadWrite, Share::DenyNone, Access::ReadWrite, Share::DenyNone, true},
      {Access::Read, Share::Exclusive, Access::Read, Share::DenyNone, false},
      {Access::Read, Share::DenyNone, Access::Read, Share::Exclusive, false},
  };
  Write("shared.txt", "data");
  const std::string path = Path("shared.txt");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    File first = File::Open(path, c.firstAccess, c.firstShare, Disposition::OpenExisting);
    ASSERT_TRUE(first);
    File second = File::Open(path, c.secondAccess, c.secondShare, Disposition::OpenExisting);
    EXPECT_EQ(second.IsValid(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
      // Closing the first handle and repeating the same request proves that the first handle was
      // the sole reason for the refusal.
      first.Close();
      EXPECT_TRUE(File::Open(path, c.secondAccess, c.secondShare, Disposition::OpenExisting))
          << "after close";
    }
  }
}

TEST_F(OsFiles, CreateAlwaysChecksSharingBeforeTruncating) {
  Write("kept.txt", "content");
  File reader = File::Open(Path("kept.txt"), Access::Read, Share::DenyWrite, Disposition::OpenExisting);
  ASSERT_TRUE(reader);
  // CreateAlways would empty the file, so the sharing check has to come first; a refused open must
  // leave the content alone.
  EXPECT_FALSE(File::Open(Path("kept.txt"), Access::Write, Share::Exclusive, Disposition::CreateAlways));
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  // "content" is 7 characters long, so an unchanged size shows that nothing was cut off.
  EXPECT_EQ(reader.Size(), 7);
}

TEST_F(OsFiles, OpenFileBlocksDeleteAndMoveUntilClosed) {
  Write("busy.txt", "x");
  // DenyNone lets others read and write, yet it does not let them delete or rename the file.
  File file = File::Open(Path("busy.txt"), Access::Read, Share::DenyNone, Disposition::OpenExisting);
  ASSERT_TRUE(file);
  EXPECT_FALSE(os::DeleteFile(Path("busy.txt")));
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  EXPECT_FALSE(os::MoveFile(Path("busy.txt"), Path("moved.txt")));
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  EXPECT_TRUE(os::FileExists(Path("busy.txt")));

  File moved = std::move(file);  // the handle travels with the object
  EXPECT_FALSE(file);
  EXPECT_FALSE(os::DeleteFile(Path("busy.txt")));
  // The moved-to object now owns the handle, so closing it is what frees the name for the move and
  // delete below.
  moved.Close();
  EXPECT_TRUE(os::MoveFile(Path("busy.txt"), Path("moved.txt")));
  EXPECT_TRUE(os::DeleteFile(Path("moved.txt")));
  EXPECT_FALSE(os::FileExists(Path("moved.txt")));
}

TEST_F(OsFiles, DispositionsAndOpenErrors) {
  Write("old.txt", "old content");
  // The returned File is a temporary in the checks below and closes at the end of its statement.
  // Without that, the next exclusive open of old.txt would fail on sharing.
  const auto open = [&](const std::string& name, Disposition disposition) {
    return File::Open(Path(name), Access::ReadWrite, Share::Exclusive, disposition);
  };
  EXPECT_FALSE(open("missing.txt", Disposition::OpenExisting));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  // A missing folder is reported as path not found, while a missing file in an existing folder is
  // file not found. Callers can tell the two apart even though CreateAlways would have created the
  // file itself.
  EXPECT_FALSE(open("nodir\\missing.txt", Disposition::CreateAlways));
  EXPECT_EQ(os::LastError(), os::kErrorPathNotFound);
  EXPECT_FALSE(open("old.txt", Disposition::CreateNew));
  EXPECT_EQ(os::LastError(), os::kErrorFileExists);
  // "old content" has 11 characters: OpenAlways keeps them, and CreateAlways on the next line cuts
  // the file to 0.
  EXPECT_EQ(open("old.txt", Disposition::OpenAlways).Size(), 11);
  EXPECT_EQ(open("old.txt", Disposition::CreateAlways).Size(), 0);
  EXPECT_TRUE(open("new.txt", Disposition::OpenAlways));
  EXPECT_TRUE(os::FileExists(Path("new.txt")));

  ASSERT_TRUE(os::CreateDirectory(Path("folder")));
  // A folder cannot be opened as a file; the error is access denied, although the name exists and
  // no one holds it.
  EXPECT_FALSE(File::Open(Path("folder"), Access::Read, Share::DenyNone, Disposition::OpenExisting));
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
}

TEST_F(OsFiles, ReadWriteSeekAndSetEnd) {
  File file = File::Open(Path("io.bin"), Access::ReadWrite, Share::Exclusive, Disposition::CreateNew);
  ASSERT_TRUE(file);
  EXPECT_EQ(file.Write("hello world", 11), 11);
  EXPECT_EQ(file.Size(), 11);
  EXPECT_EQ(file.Seek(6, os::Origin::Begin), 6);
  char buffer[16] = {};
  // Sixteen bytes are asked for but only the five after position 6 remain, so a short count is a
  // normal result. The next read, at the end of the file, gives 0 and not -1.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  // Offsets from the end are negative: 11 - 5 = 6. The following seek starts from there, 6 - 1 =
  // 5, and SetEnd then cuts the file at that position.
  EXPECT_EQ(file.Seek(-5, os::Origin::End), 6);
  EXPECT_EQ(file.Seek(-1, os::Origin::Current), 5);
  ASSERT_TRUE(file.SetEnd());
  EXPECT_EQ(file.Size(), 5);
  // Seeking past the end is allowed; it is the SetEnd that follows which makes the file grow from
  // 5 to 8 bytes.
  EXPECT_EQ(file.Seek(8, os::Origin::Begin), 8);
  ASSERT_TRUE(file.SetEnd());
  EXPECT_EQ(file.Size(), 8);
  EXPECT_TRUE(file.Flush());
  file.Close();
  EXPECT_FALSE(file);
  // The grown part reads as zero bytes. The length is given because the literal contains zeros and
  // would otherwise end at "hello".
  EXPECT_EQ(Read(Path("io.bin")), std::string("hello\0\0\0", 8));

  // Both handles use DenyNone so that they can be open together, and the failures that follow come
  // from the access each one lacks. A refused transfer returns -1, which keeps it distinct from
  // the 0 of an end of file.
  File reader = File::Open(Path("io.bin"), Access::Read, Share::DenyNone, Disposition::OpenExisting);
  EXPECT_EQ(reader.Write("x", 1), -1);
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
  File writer = File::Open(Path("io.bin"), Access::Write, Share::DenyNone, Disposition::OpenExisting);
  EXPECT_EQ(writer.Read(buffer, 1), -1);
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
}

// ---------------------------------------------------------------------------------------------------
// Dates

TEST_F(OsFiles, LastWriteTimeRoundTripsInLocalTime) {
  // One date in summer time and one in winter time, so that a wrong daylight offset shows.
  const os::TDateTime dates[] = {
      37127 + (14 * 3600 + 30 * 60 + 15.250) / 86400.0,  // 24 Aug 2001 14:30:15.250
      37636 + (8 * 3600 + 5 * 60 + 30.500) / 86400.0,    // 15 Jan 2003 08:05:30.500
  };
  // The whole part of a date is the day and the fraction the time of day: 14:30:15.250 is
  // 52,215.25 seconds, or about 0.6043 of a day.
  for (const os::TDateTime date : dates) {
    SCOPED_TRACE(date);
    Write("dated.txt", "x");
    {
      // This exclusive handle lives in its own block, because the copy below has to read the file
      // after it is closed.
      File file = File::Open(Path("dated.txt"), Access::Write, Share::Exclusive, Disposition::OpenExisting);
      ASSERT_TRUE(file.SetLastWriteTime(date));
      ASSERT_TRUE(file.LastWriteTime());
      EXPECT_NEAR(*file.LastWriteTime(), date, kOneMs);
    }
    // The date is read back through the handle, by name and from a listing, as each of these may
    // convert to local time on its own.
    ASSERT_TRUE(os::FileAge(Path("dated.txt")));
    EXPECT_NEAR(*os::FileAge(Path("dated.txt")), date, kOneMs);
    const auto found = os::FindFiles(Path("dated.txt"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].lastWrite, date, kOneMs);

    // A copy takes over the source's date. The false allows overwriting, which the second pass
    // needs because copy.txt is left from the first.
    ASSERT_TRUE(os::CopyFile(Path("dated.txt"), Path("copy.txt"), false));
    EXPECT_NEAR(os::FileAge(Path("copy.txt")).value_or(0), date, kOneMs);
  }

  // Dates no file system can hold are refused, not wrapped.
  {
    File file = File::Open(Path("dated.txt"), Access::Write, Share::Exclusive, Disposition::OpenExisting);
    // The first date lies before year 1 and the second billions of years ahead. NaN makes every
    // ordered comparison false, so a plain test for too small or too large would let it through.
    for (const os::TDateTime bad : {-700000.0, 1e12, std::numeric_limits<double>::quiet_NaN()})
      EXPECT_FALSE(file.SetLastWriteTime(bad)) << bad;
  }

  const os::TDateTime before = os::Now();
  Write("fresh.txt", "x");
  const auto age = os::FileAge(Path("fresh.txt"));
  ASSERT_TRUE(age);
  // The tolerance is one minute, which is wide enough for a slow run and far too narrow to hide a
  // time zone offset of an hour.
  EXPECT_NEAR(*age, before, 60 * 1000 * kOneMs);  // both local time: minutes apart at most
}

// ---------------------------------------------------------------------------------------------------
// Folders and names

TEST_F(OsFiles, FindFilesMatchesPatternsWithoutCase) {
  for (const char* name : {"alpha.txt", "Beta.TXT", "gamma.dat", "a1.txt", "readme"}) Write(name, "12345");
  ASSERT_TRUE(os::CreateDirectory(Path("Sub")));

  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*", {"a1.txt", "alpha.txt", "Beta.TXT", "gamma.dat", "readme", "Sub"}},
      {"*.*", {"a1.txt", "alpha.txt", "Beta.TXT", "gamma.dat", "readme", "Sub"}},
      {"*.TXT", {"a1.txt", "alpha.txt", "Beta.TXT"}},
      {"a*", {"a1.txt", "alpha.txt"}},
      {"?1.*", {"a1.txt"}},
      {"*e*", {"Beta.TXT", "readme"}},
      {"beta.txt", {"Beta.TXT"}},
  };
  // "*.*" also has to match names without a dot, such as readme and Sub. A question mark stands
  // for one character here, so "?1.*" finds a1.txt only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> names;
    for (const auto& entry : os::FindFiles(Path(c.pattern))) names.push_back(entry.name);
    EXPECT_EQ(Normalised(names), Normalised(c.names));
  }

  for (const auto& entry : os::FindFiles(Path("*"))) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.directory, entry.name == "Sub");
    if (!entry.directory) {
      // Each file was written with "12345", hence five bytes. Sub is left out, since a folder's
      // size is not part of what is checked.
      EXPECT_EQ(entry.size, 5);
    }
  }
  // An empty list alone does not say why; the last error separates a pattern without matches from
  // a folder that does not exist.
  EXPECT_TRUE(os::FindFiles(Path("none*")).empty());
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_TRUE(os::FindFiles(Path("nodir\\*")).empty());
  EXPECT_EQ(os::LastError(), os::kErrorPathNotFound);
}

// Names in any script reach the system whole: created, listed, read, copied, moved and removed by the
// name they were given.
TEST_F(OsFiles, NamesInAnyScript) {
  const std::vector<std::string> names = {"R\u00E9sum\u00E9.txt", "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC.txt",
                                          "\u65E5\u672C\u8A9E.txt", "\u0141ukasz\u674E", "\U0001F600.txt"};
  // Each file contains its own name, so reading it back later also shows that the name led to the
  // right file and not to another.
  for (const std::string& name : names) Write(name, name);
  const std::string folder = "\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B";
  ASSERT_TRUE(os::CreateDirectory(Path(folder)));

  std::vector<std::string> found;
  for (const auto& entry : os::FindFiles(Path("*"))) found.push_back(entry.name);
  std::vector<std::string> expected = names;
  expected.push_back(folder);
  EXPECT_EQ(Normalised(found), Normalised(expected));
  // Just one of the names begins with this character, so the pattern must be matched on whole
  // characters beyond ASCII too.
  EXPECT_EQ(os::FindFiles(Path("\u65E5*")).size(), 1u);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(Path(name)), name);
    const std::string inside = Path(folder + "\\" + name);
    // The file makes a round trip: copied into the folder, moved back over the original, then
    // moved in again. The last move needs a free target, and the replacing move has just provided
    // it by taking the copy away.
    ASSERT_TRUE(os::CopyFile(Path(name), inside, true));
    ASSERT_TRUE(os::MoveFileReplacing(inside, Path(name)));
    ASSERT_TRUE(os::MoveFile(Path(name), inside));
    // Sizes are in bytes, and name.size() counts UTF-8 bytes as well, so the two agree for
    // characters of any width.
    EXPECT_EQ(os::FileSize(inside), std::int64_t(name.size()));
    EXPECT_TRUE(os::DeleteFile(inside));
  }
  // Succeeds only because each pass deleted its file from the folder.
  EXPECT_TRUE(os::RemoveDirectory(Path(folder)));
}

// A name that is not UTF-8 (here a byte of a code page) names no file at all: refused, never guessed at.
TEST_F(OsFiles, NamesThatAreNotUtf8AreRefused) {
  // In UTF-8 the byte E9 announces a three-byte character, but a plain "s" or a dot follows it, so
  // the sequence is invalid.
  const std::string bad = Path("R\xE9sum\xE9.txt");
  EXPECT_FALSE(File::Open(bad, Access::Write, Share::Exclusive, Disposition::CreateAlways));
  EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
  EXPECT_FALSE(os::CreateDirectory(bad));
  EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
  EXPECT_FALSE(os::FileExists(bad));
  // The folder must stay empty: a refused name may not leave a file behind under some substitute
  // spelling.
  EXPECT_TRUE(os::FindFiles(Path("*")).empty());
}

// Full paths longer than MAX_PATH (260) work as short ones do.
TEST_F(OsFiles, PathsPastMaxPath) {
  std::string deep = dir_;
  const std::string part(60, 'p');
  // Each level adds 62 characters, a backslash, 60 letters and a digit, until the path is longer
  // than 320. A single component stays short, so it is the total length that is put to the test.
  for (int level = 0; deep.size() <= 320; ++level) {
    deep += "\\" + part + std::to_string(level);
    // CreateDirectory makes one level at a time, so the chain has to be built from the top down.
    ASSERT_TRUE(os::CreateDirectory(deep)) << deep.size() << " error " << os::LastError();
  }
  const std::string file = deep + "\\\u65E5\u672C\u8A9E.txt";
  {
    File out = File::Open(file, Access::Write, Share::Exclusive, Disposition::CreateNew);
    ASSERT_TRUE(out) << os::LastError();
    ASSERT_EQ(out.Write("long", 4), 4);
  }
  EXPECT_TRUE(os::FileExists(file));
  EXPECT_TRUE(os::DirectoryExists(deep));
  EXPECT_EQ(os::FileSize(file), 4);
  EXPECT_EQ(Read(file), "long");
  ASSERT_EQ(os::FindFiles(deep + "\\*").size(), 1u);
  ASSERT_TRUE(os::CopyFile(file, file + ".copy", true));
  ASSERT_TRUE(os::MoveFileReplacing(file + ".copy", file));
  EXPECT_TRUE(os::SetReadOnly(file, true));
  // The read-only mark has to be cleared again, since Windows refuses to delete a file that
  // carries it.
  EXPECT_TRUE(os::SetReadOnly(file, false));
  EXPECT_TRUE(os::DeleteFile(file));
  // TearDown removes the folders, from the deepest up.
}

TEST_F(OsFiles, NamesMatchWithoutCaseAndRelativePathsFollowCurrentDirectory) {
  Write("MixedCase.txt", "abc");
  EXPECT_TRUE(os::FileExists(Path("mixedcase.TXT")));
  // A forward slash works as a separator too, and the size of 3 shows that the upper-case name
  // reached the file holding "abc".
  EXPECT_EQ(os::FileSize(dir_ + "/MIXEDCASE.txt"), 3);
  EXPECT_FALSE(os::DirectoryExists(Path("MixedCase.txt")));
  EXPECT_TRUE(os::DirectoryExists(dir_));
  EXPECT_FALSE(os::FileExists(dir_));

  // The current directory belongs to the whole process, so it is saved here and put back before
  // the ASSERT on the result, which could leave the test early.
  const std::string saved = os::CurrentDirectory();
  ASSERT_TRUE(os::SetCurrentDirectory(dir_));
  {
    File file = File::Open("relative.txt", Access::Write, Share::Exclusive, Disposition::CreateNew);
    EXPECT_TRUE(file);
  }
  // The path is resolved as text: "Sub" does not exist in this folder, but ".." cancels it and "."
  // drops out, leaving relative.txt directly below the current directory.
  const auto full = os::FullPathName("Sub\\..\\.\\relative.txt");
  EXPECT_TRUE(os::SetCurrentDirectory(saved));
  ASSERT_TRUE(full);
  EXPECT_EQ(os::CompareTextLocale(*full, Path("relative.txt")), 0) << *full;
  EXPECT_TRUE(os::FileExists(Path("relative.txt")));
  EXPECT_FALSE(os::SetCurrentDirectory(Path("missing")));
}

TEST_F(OsFiles, FolderCopyAndMoveErrors) {
  EXPECT_FALSE(os::CreateDirectory(dir_));
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
  // Only the last component is created, so a missing parent "a" is an error and is not made on the
  // way.
  EXPECT_FALSE(os::CreateDirectory(Path("a\\b")));
  EXPECT_EQ(os::LastError(), os::kErrorPathNotFound);
  ASSERT_TRUE(os::CreateDirectory(Path("full")));
  Write("full\\inside.txt", "x");
  EXPECT_FALSE(os::RemoveDirectory(Path("full")));
  EXPECT_TRUE(os::DirectoryExists(Path("full")));

  Write("source.txt", "new");
  Write("target.txt", "old");
  // The last argument true means fail if the target exists, and the old content must then survive.
  EXPECT_FALSE(os::CopyFile(Path("source.txt"), Path("target.txt"), true));
  EXPECT_EQ(os::LastError(), os::kErrorFileExists);
  EXPECT_EQ(Read(Path("target.txt")), "old");
  EXPECT_TRUE(os::CopyFile(Path("source.txt"), Path("target.txt"), false));
  EXPECT_EQ(Read(Path("target.txt")), "new");

  EXPECT_FALSE(os::MoveFile(Path("source.txt"), Path("target.txt")));
  // MoveFile reports an existing target as already exists, whereas CopyFile above reports file
  // exists; code that tests for one will miss the other.
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
  // Moving a folder takes its content along, even though the same folder could not be removed
  // while it was full.
  EXPECT_TRUE(os::MoveFile(Path("full"), Path("moved")));
  EXPECT_TRUE(os::FileExists(Path("moved\\inside.txt")));

  EXPECT_FALSE(os::DeleteFile(Path("missing.txt")));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
}

TEST_F(OsFiles, TempFileNameCreatesOnlyWithoutUniqueNumber) {
  // With the number 0 the call picks a free name and creates an empty file to reserve it, which is
  // why a second call with the same arguments must give another name.
  const auto first = os::TempFileName(dir_, "tvkx", 0);
  const auto second = os::TempFileName(dir_, "tvkx", 0);
  ASSERT_TRUE(first && second);
  EXPECT_NE(Upper(*first), Upper(*second));
  for (const std::string& name : {*first, *second}) {
    SCOPED_TRACE(name);
    // Only the first three characters of the prefix are used, so "tvkx" becomes "tvk". The 4
    // covers the backslash and those three letters.
    EXPECT_EQ(Upper(name.substr(0, dir_.size() + 4)), Upper(dir_ + "\\tvk"));
    EXPECT_EQ(Upper(name.substr(name.size() - 4)), ".TMP");
    EXPECT_EQ(os::FileSize(name), 0);
  }

  // A number other than 0 goes into the name in hexadecimal, and no file is created; the caller
  // has to deal with a name already in use.
  const auto named = os::TempFileName(dir_, "tvkx", 0x1A2B);
  ASSERT_TRUE(named);
  EXPECT_EQ(Upper(*named), Upper(dir_ + "\\tvk1A2B.tmp"));
  EXPECT_FALSE(os::FileExists(*named));

  EXPECT_FALSE(os::TempFileName(Path("missing"), "tvk", 0));
}

TEST_F(OsFiles, WritePrivateProfileStringEditsSectionsInPlace) {
  const std::string ini = Path("test.ini");
  ASSERT_TRUE(os::WritePrivateProfileString("One", "a", "1", ini));
  ASSERT_TRUE(os::WritePrivateProfileString("Two", "c", "3", ini));
  ASSERT_TRUE(os::WritePrivateProfileString("one", "b", "2", ini));  // into the existing [One]
  ASSERT_TRUE(os::WritePrivateProfileString("ONE", "A", "9", ini));  // replaces a=1

  const std::string text = Read(ini);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "lines end in CR LF";
    // An empty line has its end at its start and is skipped, so blank lines between sections do
    // not matter. Upper case removes any dependence on which spelling of a section or key is kept.
    if (end > start) lines.push_back(Upper(text.substr(start, end - start)));
    start = end + 2;
  }
  // The new value stands where a=1 stood, and b joined the end of its own section ahead of [Two],
  // although it was written after c.
  EXPECT_EQ(lines, (std::vector<std::string>{"[ONE]", "A=9", "B=2", "[TWO]", "C=3"})) << text;
}

// ---------------------------------------------------------------------------------------------------
// System

// One holder at a time (asked from another thread: on Windows the thread that holds a mutex may take it
// again), until it lets go.
TEST(OsSystem, SystemLockHasOneHolderAtATime) {
  // The lock is visible across the system, so a fixed name could collide with another test run at
  // the same time.
  const std::string name = "TvkTestLock" + Unique();
  // Returns 0 if another thread could take the lock, otherwise the error it met. A lock taken here
  // is a temporary and is released at once, so asking does not change the state.
  const auto takeElsewhere = [&](std::uint32_t waitMs) {
    bool taken = false;
    std::uint32_t error = 0;
    std::thread([&] {
      taken = os::SystemLock::Take(name, waitMs).IsValid();
      // The last error is kept per thread, so it has to be fetched inside the thread that made the
      // call.
      error = os::LastError();
    }).join();
    return taken ? 0u : error;
  };
  {
    os::SystemLock held = os::SystemLock::Take(name, 0);
    ASSERT_TRUE(held);
    EXPECT_EQ(takeElsewhere(0), os::kErrorTimeout);
    EXPECT_EQ(takeElsewhere(50), os::kErrorTimeout);
    os::SystemLock moved = std::move(held);
    EXPECT_FALSE(held);
    // Moving the object must not release the lock in between; it ends with "moved" at the close of
    // this block, and the next attempt then succeeds.
    EXPECT_EQ(takeElsewhere(0), os::kErrorTimeout);
  }
  EXPECT_EQ(takeElsewhere(0), 0u);
}

#ifndef _WIN32
// The system lets go of the lock of a holder that was killed.
TEST(OsSystem, SystemLockGoesWithAKilledHolder) {
  const std::string name = "TvkTestLock" + Unique();
  // The pipe tells the parent when the child has the lock. Without it the parent could ask too
  // early and take the lock itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    os::SystemLock lock = os::SystemLock::Take(name, 0);
    const char taken = lock ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    // The child waits here until it is killed, so it never runs the rest of the test and no
    // destructor gives the lock back.
    for (;;) ::pause();
  }
  char taken = 0;
  // Blocks until the child has reported, and "n" would mean that the child failed to get the lock
  // in the first place.
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  EXPECT_FALSE(os::SystemLock::Take(name, 0));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // waitpid has returned by now, so the child is gone and whatever it held has been let go; a wait
  // of 0 is therefore enough.
  EXPECT_TRUE(os::SystemLock::Take(name, 0));
  ::close(ready[0]);
  ::close(ready[1]);
}
#endif

TEST(OsSystem, StandardFoldersAndProgramExist) {
  const auto windows = os::WindowsDirectory();
  const auto system = os::SystemDirectory();
  const auto temp = os::TempPath();
  ASSERT_TRUE(windows && system && temp);
  EXPECT_TRUE(os::DirectoryExists(*windows));
  EXPECT_TRUE(os::DirectoryExists(*system));
  EXPECT_TRUE(os::DirectoryExists(*temp));

  const std::string program = os::ModuleFileName();
  EXPECT_TRUE(os::FileExists(program)) << program;
  const auto shortName = os::ShortPathName(program);
  ASSERT_TRUE(shortName);
  // The short name may be the same as the long one, so the test asks only that it still leads to
  // an existing file.
  EXPECT_TRUE(os::FileExists(*shortName));
  EXPECT_FALSE(os::ShortPathName(*temp + "tvk-missing-" + Unique()));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);

  const auto version = os::WindowsVersion();
  ASSERT_TRUE(version);
  EXPECT_GE(version->major, 4u);
}

TEST(OsSystem, CompareTextLocaleIgnoresCase) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0}, {"", "", 0},      {"a", "B", -1},
      {"B", "a", 1},     {"abc", "ab", 1}, {"Setup", "setupx", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int result = os::CompareTextLocale(c.a, c.b);
    // Only the sign of the result is compared, since its size is not fixed: 7 gives 1 - 0 = 1, and
    // -3 gives 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

// ---------------------------------------------------------------------------------------------------
// Registry

class OsRegistry : public ::testing::Test {
 protected:
  void SetUp() override { path_ = "Software\\TvkTest" + Unique(); }
  void TearDown() override { DeleteTree(path_); }

  // Deletes the subkeys first, because a key that has any cannot be deleted. The inner block
  // closes the handle before its own key goes, and a key that is already missing ends the call
  // quietly, which suits tests that clean up themselves.
  static void DeleteTree(const std::string& path) {
    {
      os::RegKey key = os::RegKey::Open(os::kCurrentUser, path, os::RegAccess::Read);
      if (!key) return;
      // The names are collected in full before the first deletion, so removing subkeys cannot
      // disturb the enumeration.
      for (const auto& name : key.SubKeyNames().value_or(std::vector<std::string>{}))
        DeleteTree(path + "\\" + name);
    }
    os::RegDeleteKey(os::kCurrentUser, path);
  }

  static bool SetString(os::RegKey& key, const std::string& name, const std::string& text) {
    // The extra byte stores the closing zero as part of the value, so a query of "hello" returns 6
    // bytes.
    return key.Set(name, os::RegType::String, text.c_str(), text.size() + 1);
  }

  std::string path_;
};

TEST_F(OsRegistry, ValuesKeepTypeAndBytesAndMatchWithoutCase) {
  os::RegKey key = os::RegKey::Create(os::kCurrentUser, path_);
  ASSERT_TRUE(key);
  const std::uint32_t number = 0x12345678;
  const char binary[] = {0, 1, 2, '\xff'};
  ASSERT_TRUE(SetString(key, "Name", "hello"));
  ASSERT_TRUE(key.Set("Number", os::RegType::DWord, &number, sizeof number));
  ASSERT_TRUE(key.Set("Blob", os::RegType::Binary, binary, sizeof binary));
  ASSERT_TRUE(SetString(key, "", "default"));

  const auto name = key.Query("NAME");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->type, os::RegType::String);
  EXPECT_EQ(name->data, std::string("hello", 6));
  const auto stored = key.Query("number");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, os::RegType::DWord);
  EXPECT_EQ(stored->data, std::string(reinterpret_cast<const char*>(&number), 4));
  EXPECT_EQ(key.Query("Blob")->data, std::string(binary, 4));
  // The empty name stands for the key's default value, and ValueNames lists it below like the
  // others.
  EXPECT_EQ(key.Query("")->data, std::string("default", 8));

  // Another spelling of the name overwrites the same value; the listing of four names confirms
  // that no second one appeared.
  ASSERT_TRUE(SetString(key, "name", "again"));  // replaces, keeping one value
  EXPECT_EQ(key.Query("Name")->data, std::string("again", 6));
  const auto names = key.ValueNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(Normalised(*names), Normalised({"", "Name", "Number", "Blob"}));

  ASSERT_TRUE(key.DeleteValue("BLOB"));
  EXPECT_FALSE(key.Query("Blob"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_FALSE(key.DeleteValue("Blob"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_TRUE(key.Flush());
}

// Key names, value names and text values in any script come back as they were given; bytes that are
// not UTF-8 are refused as a name or as text, and stay binary data's own.
TEST_F(OsRegistry, NamesAndTextInAnyScript) {
  const std::string folder = "\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B";
  // path_ does not exist yet, so this one call also creates the key above the folder.
  os::RegKey key = os::RegKey::Create(os::kCurrentUser, path_ + "\\" + folder);
  ASSERT_TRUE(key) << os::LastError();
  const std::string text = "C:\\users\\\u0141ukasz\u674E\\\U0001F600";
  ASSERT_TRUE(SetString(key, "\u65E5\u672C\u8A9E", text));
  // The length is counted in UTF-8 bytes: 8 for the first text, 1 for its zero, 4 for the second,
  // then its zero and the one that ends the list, 15 in all.
  const std::string multi("R\u00E9sum\u00E9\0\u0395\u03BB\0\0", 15);
  ASSERT_TRUE(key.Set("List", os::RegType::MultiString, multi.data(), multi.size()));
  const char notText[] = "R\xE9sum\xE9";
  // Binary data is stored byte for byte without conversion, so the same bytes that are refused
  // below as text or as a name are accepted here.
  ASSERT_TRUE(key.Set("Blob", os::RegType::Binary, notText, sizeof notText));

  EXPECT_EQ(key.Query("\u65E5\u672C\u8A9E")->data, text + '\0');
  EXPECT_EQ(key.Query("List")->data, multi);
  EXPECT_EQ(key.Query("Blob")->data, std::string(notText, sizeof notText));
  EXPECT_EQ(Normalised(key.ValueNames().value()), Normalised({"\u65E5\u672C\u8A9E", "List", "Blob"}));
  const auto parent = os::RegKey::Open(os::kCurrentUser, path_, os::RegAccess::Read);
  EXPECT_EQ(parent.SubKeyNames(), std::vector<std::string>{folder});

  EXPECT_FALSE(SetString(key, "Bad", notText));
  EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
  EXPECT_FALSE(SetString(key, notText, "fine"));
  EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
  EXPECT_FALSE(os::RegKey::Create(os::kCurrentUser, path_ + "\\" + notText));
  EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
}

TEST_F(OsRegistry, KeysOpenWithoutCaseAndDeleteOnlyWithoutSubkeys) {
  // Creating Deep also creates MixedCase above it, spelt as given here.
  ASSERT_TRUE(os::RegKey::Create(os::kCurrentUser, path_ + "\\MixedCase\\Deep"));
  ASSERT_TRUE(os::RegKey::Create(os::kCurrentUser, path_ + "\\Other"));
  {
    os::RegKey key = os::RegKey::Open(os::kCurrentUser, path_ + "\\MIXEDCASE", os::RegAccess::All);
    ASSERT_TRUE(key);
    ASSERT_TRUE(SetString(key, "v", "1"));
  }
  os::RegKey parent = os::RegKey::Open(os::kCurrentUser, path_, os::RegAccess::Read);
  ASSERT_TRUE(parent);
  const auto subkeys = parent.SubKeyNames();
  ASSERT_TRUE(subkeys);
  EXPECT_EQ(*subkeys, (std::vector<std::string>{"MixedCase", "Other"}));  // spelt as created
  EXPECT_TRUE(os::RegKey::Open(os::kCurrentUser, path_ + "\\mixedcase", os::RegAccess::Read).Query("V"));

  EXPECT_FALSE(os::RegKey::Open(os::kCurrentUser, path_ + "\\Missing", os::RegAccess::Read));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  // The key still has Deep below it, so deletion is refused as access denied and nothing is
  // removed. Once Deep is gone the same call succeeds.
  EXPECT_FALSE(os::RegDeleteKey(os::kCurrentUser, path_ + "\\MixedCase"));
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
  EXPECT_TRUE(os::RegDeleteKey(os::kCurrentUser, path_ + "\\mixedcase\\deep"));
  EXPECT_TRUE(os::RegDeleteKey(os::kCurrentUser, path_ + "\\MixedCase"));
  EXPECT_FALSE(os::RegDeleteKey(os::kCurrentUser, path_ + "\\MixedCase"));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_FALSE(os::RegKey::Open(os::kCurrentUser, path_ + "\\MixedCase", os::RegAccess::Read));
  // The parent handle was opened before the deletions and must show the present state, not a list
  // from the time it was opened.
  EXPECT_EQ(parent.SubKeyNames(), (std::vector<std::string>{"Other"}));
}

TEST_F(OsRegistry, ReadHandleRefusesChanges) {
  {
    os::RegKey key = os::RegKey::Create(os::kCurrentUser, path_);
    ASSERT_TRUE(SetString(key, "v", "1"));
  }
  // The handle that created the key is closed by now, so the value is reached only through read
  // access, and both kinds of change must fail on it.
  os::RegKey key = os::RegKey::Open(os::kCurrentUser, path_, os::RegAccess::Read);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key.Query("v"));
  EXPECT_FALSE(SetString(key, "v", "2"));
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
  EXPECT_FALSE(key.DeleteValue("v"));
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
  // The value is still "1" with its closing zero, so neither refused call had a partial effect.
  EXPECT_EQ(key.Query("v")->data, std::string("1", 2));
}

TEST_F(OsRegistry, HandleOfDeletedKeyFailsCleanly) {
  os::RegKey key = os::RegKey::Create(os::kCurrentUser, path_);
  ASSERT_TRUE(SetString(key, "v", "1"));
  // Deleting succeeds although a handle is still open. From then on that handle reports failure
  // for reads, writes and listings, and it still has to be closed.
  ASSERT_TRUE(os::RegDeleteKey(os::kCurrentUser, path_));
  EXPECT_FALSE(key.Query("v"));
  EXPECT_FALSE(SetString(key, "v", "2"));
  EXPECT_FALSE(key.SubKeyNames());
  key.Close();
  // The failed write must not have brought the key back.
  EXPECT_FALSE(os::RegKey::Open(os::kCurrentUser, path_, os::RegAccess::Read));
}

}  // namespace

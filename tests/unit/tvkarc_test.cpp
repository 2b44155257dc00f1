// tvkarc, run as the program it is: its commands and exit codes, and that it never destroys what it was
// given. Native only, where the tool is a Linux program the shell can start.
#ifdef TVKARC_PATH
#include <gtest/gtest.h>

#include "archive_test_data.h"

#include <unistd.h>

namespace {

using tvktest::ReadFile;
using tvktest::WriteFile;

// status is the exit code the shell reports for the tool, or for the cd before it when that fails.
struct Result {
  int status;
  std::string output;  // standard error, and standard output unless Redirect sends it elsewhere
};

// Single quotes keep the shell from touching spaces, backslashes and angle brackets. A text that
// itself holds a single quote would end the quoting early, so callers pass none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The arguments go to the shell as they are, so callers quote each path themselves. The exit code
// travels behind the output as a marker: help text followed by "<0>" is split back into the text
// and status 0.
Result Tvkarc(const std::string& arguments, const std::string& redirect = "2>&1", const std::string& workingDir = "") {
  // With && a failed cd keeps the tool from running in the wrong directory, and the marker then
  // carries cd's own failure.
  const std::string cd = workingDir.empty() ? "" : "cd " + Quoted(workingDir) + " && ";
  const std::string text =
      tvktest::CommandOutput(cd + std::string(TVKARC_PATH) + " " + arguments + " " + redirect + "; echo \"<$?>\"");
  // The last '<' is the marker's, since messages such as "The archive entry <...>" hold earlier
  // ones. std::stoi stops at the closing '>'.
  const std::size_t mark = text.rfind('<');
  return {std::stoi(text.substr(mark + 1)), text.substr(0, mark)};
}

// Giving rfind position 0 lets it match at the start of the text and nowhere else. An empty start
// matches any text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The rows separate three outcomes: 0 for help, 2 for a command line that is wrong in itself, 1
// for a well-formed command whose work fails. An option of one command is unknown to another: add
// knows --level, list does not.
TEST(Tvkarc, UsageAndExitCodes) {
  tvktest::ScratchDir dir;
  const struct {
    std::string arguments;
    int status;
    std::string start;
  } rows[] = {
      {"-h", 0, "usage:\n"},
      {"--help", 0, "usage:\n"},
      {"extract --help", 0, "usage:\n"},
      {"", 2, "tvkarc: no command\nusage:\n"},
      {"pack x", 2, "tvkarc: unknown command pack\n"},
      {"list --level max x", 2, "tvkarc: unknown option --level\n"},
      {"list", 2, "tvkarc: wrong number of arguments\n"},
      {"add --level huge a b", 2, "tvkarc: bad value for --level: huge\n"},
      {"list " + Quoted(dir / "none.tvk"), 1, "tvkarc: Cannot open the compressed file " + dir / "none.tvk" + "\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const Result result = Tvkarc(row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(StartsWith(result.output, row.start)) << result.output;
  }
}

// One archive goes through all the commands in turn, so each step needs the ones before it: the
// append needs the first add, and the listing needs both.
TEST(Tvkarc, EveryCommand) {
  tvktest::ScratchDir dir;
  const std::string archive = dir / "a.tvk";
  const std::vector<std::string> names = {"a.txt", "b.dat", "c.txt"};
  WriteFile(dir / names[0], "alpha");
  // Random bytes leave little to compress, so this entry stays too large for the 4096-byte disks
  // of the transfer below. The empty c.txt covers an entry without data.
  WriteFile(dir / names[1], archivetest::RandomBytes(5000));
  WriteFile(dir / names[2], "");

  Result result = Tvkarc("add --id 7 " + Quoted(archive) + " " + Quoted(dir / "a.txt") + " " + Quoted(dir / "b.dat"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  result = Tvkarc("add --append --level none " + Quoted(archive) + " " + Quoted(dir / "c.txt"));
  EXPECT_EQ(result.status, 0) << result.output;

  result = Tvkarc("list " + Quoted(archive));
  EXPECT_EQ(result.status, 0) << result.output;
  // The columns start with position, id and size: entry 0 has the 7 given by --id and the 5 bytes
  // of "alpha". Entry 2 was appended without --id, so its id is 0, and its size is 0 as well.
  EXPECT_NE(result.output.find("0\t7\t5\t"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("2\t0\t0\t"), std::string::npos) << result.output;
  // One line for each entry, so three lines show that the append kept the first two.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 3) << result.output;

  result = Tvkarc("verify " + Quoted(archive));
  EXPECT_EQ(result.status, 0) << result.output;

  result = Tvkarc("extract " + Quoted(archive) + " " + Quoted(dir / "out"));
  EXPECT_EQ(result.status, 0) << result.output;
  // Comparing inside EXPECT_TRUE makes a failure print the name alone and not thousands of random
  // bytes.
  for (const std::string& name : names) EXPECT_TRUE(ReadFile(dir / ("out\\" + name)) == ReadFile(dir / name)) << name;
  // The last argument picks a single entry by the full path it was added under, while the
  // extracted file has just the last part of that path.
  result = Tvkarc("extract --overwrite never " + Quoted(archive) + " " + Quoted(dir / "one") + " " +
                  Quoted(dir / "b.dat"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(archivetest::Tree(dir / "one"), std::set<std::string>{"b.dat"});

  result = Tvkarc("transfer --disk-size 4096 " + Quoted(archive) + " " + Quoted(dir / "set"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(archivetest::Tree(dir / "set"), (std::set<std::string>{"files.1", "files.2"}));
  // The set is opened through its first file. b.dat is the entry to compare because it does not
  // fit on one disk, so its data has to be gathered from both.
  result = Tvkarc("extract " + Quoted(dir / "set\\files.1") + " " + Quoted(dir / "fromset"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(ReadFile(dir / "fromset\\b.dat") == ReadFile(dir / "b.dat"));
}

// An add that fails at any point leaves the archive byte for byte as it was, and no scratch file beside it.
TEST(Tvkarc, FailedAddLeavesTheArchiveAsItWas) {
  tvktest::ScratchDir dir;
  const std::string archive = dir / "keep.tvk";
  WriteFile(dir / "a.txt", "alpha");
  WriteFile(dir / "b.txt", "bravo");
  // Windows drops a dot at the end of a file name, so an entry named "bad." could not come out
  // under its own name.
  WriteFile(dir / "bad.", "refused at the add: extraction could not write it");
  ASSERT_EQ(Tvkarc("add " + Quoted(archive) + " " + Quoted(dir / "a.txt") + " " + Quoted(dir / "b.txt")).status, 0);
  // Every row is held against this one state, so damage done by one row also fails the rows after
  // it.
  const std::string before = ReadFile(archive);
  const std::set<std::string> files = archivetest::Tree(dir.Path());

  // Where a.txt comes first, the add has a good file to take before it meets the bad one. Both
  // kinds of failure are tried with --append and without it.
  const struct {
    std::string arguments;
    std::string message;
  } rows[] = {
      {"add " + Quoted(archive) + " " + Quoted(dir / "missing.txt"), "Cannot open the file " + dir / "missing.txt"},
      {"add --append " + Quoted(archive) + " " + Quoted(dir / "a.txt") + " " + Quoted(dir / "missing.txt"),
       "Cannot open the file " + dir / "missing.txt"},
      {"add " + Quoted(archive) + " " + Quoted(dir / "a.txt") + " " + Quoted(dir / "bad."),
       "The archive entry <" + dir / "bad." + "> cannot be extracted as <bad.>"},
      {"add --append " + Quoted(archive) + " " + Quoted(dir / "bad."),
       "The archive entry <" + dir / "bad." + "> cannot be extracted as <bad.>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const Result result = Tvkarc(row.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(StartsWith(result.output, "tvkarc: " + row.message)) << result.output;
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(archivetest::Tree(dir.Path()), files);
  }
}

// The rebuilt archive reaches the disk before it takes the old one's name: a power cut leaves one or the
// other whole.
TEST(Tvkarc, RebuiltArchiveIsFlushedBeforeItReplacesTheOld) {
  // "command -v" prints nothing when the program is not found.
  if (tvktest::CommandOutput("command -v strace").empty()) GTEST_SKIP() << "strace is not installed";
  tvktest::ScratchDir dir;
  const std::string archive = dir / "keep.tvk";
  WriteFile(dir / "a.txt", "alpha");
  // This add only creates the archive, so that the traced one below has an old file to replace.
  ASSERT_EQ(Tvkarc("add " + Quoted(archive) + " " + Quoted(dir / "a.txt")).status, 0);
  // The log is the host's file, outside the kit's drives.
  const std::string log = "/tmp/tvkarc-calls-" + std::to_string(::getpid()) + ".log";
  // The leak checker cannot run under a tracer.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o " + Quoted(log) +
                              " " + TVKARC_PATH + " add " + Quoted(archive) + " " + Quoted(dir / "a.txt");
  // strace passes on the exit code of the program it runs, so 0 means that the add itself
  // succeeded. Its -y option prints the path behind each descriptor, which ties a flush to a file.
  ASSERT_EQ(tvktest::CommandOutput(command + " >/dev/null 2>&1; echo $?"), "0\n");
  std::string why;
  // The log is removed by the same command that reads it, so it is gone whether or not the check
  // passes.
  EXPECT_TRUE(tvktest::FlushedBeforeRenamed(tvktest::CommandOutput("cat " + Quoted(log) + "; rm -f " + Quoted(log)),
                                            "keep.tvk", why))
      << why;
}

// Two entries of one name: verify and extract reach the second one too.
TEST(Tvkarc, DamagedSecondEntryOfTheSameNameFails) {
  tvktest::ScratchDir dir;
  const std::string archive = dir / "twice.tvk";
  WriteFile(dir / "a.txt", archivetest::SampleBytes(3000));
  ASSERT_EQ(Tvkarc("add " + Quoted(archive) + " " + Quoted(dir / "a.txt") + " " + Quoted(dir / "a.txt")).status, 0);
  // A clean verify first shows that the failures below come from the damage alone.
  ASSERT_EQ(Tvkarc("verify " + Quoted(archive)).status, 0);

  std::string bytes = ReadFile(archive);
  // Both offsets are read out of the archive, so the damage lands in the second entry however long
  // the first one's data is. The added constants are positions in the archive format and have to
  // follow it if it changes.
  const std::size_t second = std::size_t(archivetest::GetInt32(bytes, 5 + 124));
  const std::size_t data = std::size_t(archivetest::GetInt32(bytes, second + 132));
  // XOR with a value other than zero changes each of these 40 bytes whatever it held, and the
  // archive keeps its length.
  for (std::size_t i = data + 20; i < data + 60; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
  WriteFile(archive, bytes);

  const std::string corrupt = "tvkarc: The compressed data of the file " + dir / "a.txt" + " is corrupt\n";
  for (const std::string command : {"verify ", "extract "}) {
    SCOPED_TRACE(command);
    // The space that ends each command is part of the text compared here. Only extract is given a
    // target folder.
    const Result result = Tvkarc(command + Quoted(archive) + (command == "extract " ? " " + Quoted(dir / "out") : ""));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, corrupt);
  }
}

TEST(Tvkarc, OutputThatCannotBeWrittenFails) {
  tvktest::ScratchDir dir;
  WriteFile(dir / "a.txt", "alpha");
  ASSERT_EQ(Tvkarc("add " + Quoted(dir / "a.tvk") + " " + Quoted(dir / "a.txt")).status, 0);
  // Both elements have to be std::string for the list's type to be deduced. Help is included
  // because it too has to fail when its text is lost.
  for (const std::string& arguments : {"list " + Quoted(dir / "a.tvk"), std::string("--help")}) {
    SCOPED_TRACE(arguments);
    // The order matters: standard error is first tied to the captured output, then standard output
    // alone goes to /dev/full, where every write fails. The other way round the message would be
    // lost too.
    const Result result = Tvkarc(arguments, "2>&1 >/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "tvkarc: Cannot write to the standard output\n");
  }
}

// Relative paths are the caller's: the tool works in the host directory it was started in, and refuses to
// work at all from one whose path Windows cannot name rather than guess another.
TEST(Tvkarc, RelativePathsStartInTheCallersDirectory) {
  // The destructor removes the folder even when an ASSERT leaves the test early.
  struct HostDir {
    std::string path = tvktest::CommandOutput("mktemp -d | tr -d '\\n'");
    ~HostDir() { tvktest::CommandOutput("rm -rf " + Quoted(path)); }
  } host;
  // With an empty path the commands below would work at the root of the host.
  ASSERT_FALSE(host.path.empty());
  const std::string hostDir = "Z:" + host.path;  // the host's folder as the kit names it
  WriteFile(hostDir + "\\a.txt", "alpha");
  // A colon is allowed in a Linux file name but not in a Windows one.
  tvktest::CommandOutput("mkdir " + Quoted(host.path + "/sub") + " " + Quoted(host.path + "/bad:name"));

  Result result = Tvkarc("add rel.tvk a.txt", "2>&1", host.path);
  EXPECT_EQ(result.status, 0) << result.output;
  result = Tvkarc("extract ../rel.tvk out", "2>&1", host.path + "/sub");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(ReadFile(hostDir + "\\sub\\out\\a.txt"), "alpha");

  result = Tvkarc("list ../rel.tvk", "2>&1", host.path + "/bad:name");
  EXPECT_EQ(result.status, 1);
  // System error 123 is ERROR_INVALID_NAME. Help is still given from such a directory, as the next
  // check shows.
  EXPECT_EQ(result.output, "tvkarc: Cannot use the working directory (system error 123)\n");
  EXPECT_EQ(Tvkarc("--help", "2>&1", host.path + "/bad:name").status, 0);
}

// The entry found writing outside its folder, and one the check refuses, through the command line.
TEST(Tvkarc, ExtractionStaysInItsFolder) {
  // Each pair is a stored name and the file it should become; an empty second part means that the
  // entry is refused. Only what follows the last separator counts, of either kind: "escaped2.txt"
  // in the first, ".." in the second.
  for (const auto& [stored, written] : {std::pair<std::string, std::string>{"C:\\src\\../../escaped2.txt", "escaped2.txt"},
                                        {"C:\\src\\..", ""}}) {
    SCOPED_TRACE(stored);
    tvktest::ScratchDir dir;
    const std::string archive = archivetest::ArchiveNamed(dir, stored);
    // The target lies deep enough that a followed "../../" would end in "root", still inside the
    // scratch directory, where Tree would show it.
    const Result result = Tvkarc("extract " + Quoted(archive) + " " + Quoted(dir / "root\\inner\\out"));
    if (written.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, "tvkarc: The archive entry <" + stored +
                                   "> cannot be extracted as <..>: that name cannot be a file in the target directory\n");
      // verify refuses the name as well, although it writes nothing.
      EXPECT_EQ(Tvkarc("verify " + Quoted(archive)).status, 1);
      EXPECT_EQ(archivetest::Tree(dir.Path()), std::set<std::string>{"named.tvk"});
    } else {
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(archivetest::Tree(dir.Path()), (std::set<std::string>{"named.tvk", "root\\inner\\out\\" + written}));
    }
  }
}

}  // namespace
#endif

// A product of several files (tests/e2e/multisetup) installed over its older version, with the whole
// machine looked at: an installation that fails on a damaged archive leaves the machine as it was, and
// one killed at any moment is undone by the next run, which then installs completely. A program of its
// own, run alone: test programs beside it would change the machine too.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "e2e_support.h"
#include "host_tools.h"
#include "machine_snapshot.h"
#include "support/fixture_programs.h"
#include "support/routines_API.h"
#include "support/routines_Strings.h"
#include "support/test_support.h"
#include "support/win32_process.h"

#include "os/win32/win.h"

namespace {

using namespace e2e;
using tvktest::ReadFile;

const std::string kDest = "C:\\Program Files\\TvkMulti";
const std::string kUninstaller = "\"C:\\Program Files\\Tavelock\\Uninstall\\TvkMulti\\multisetup.exe\" -u -q";
const char* const kFiles[] = {"multi.exe", "core.dll", "words.dat", "notes.txt", "guide.txt", "TvkMultiShared.dll"};

unsigned Seed(int version, unsigned file) { return unsigned(version) * 16 + file; }

// Bytes that do not compress: the archive holds them as they are, so that a test can find and damage them.
std::string Noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  return bytes;
}

class AllOrNothing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kit_ = new tvktest::ScratchDir;
    for (int version : {1, 2}) Build(version);
  }
  static void TearDownTestSuite() {
    delete kit_;
    kit_ = nullptr;
  }
  void SetUp() override {
    Clean();
    ASSERT_EQ(Run(Setup(1)), std::optional<unsigned long>(0)) << "the older version";
  }
  void TearDown() override { Clean(); }

  // Version's distribution: its files (words.dat large enough for kills to land while it is written),
  // dated by version, built with -b into kit\<version>\inst.
  static void Build(int version) {
    const std::string dir = kit_->Path() + "\\" + std::to_string(version);
    const std::string source = dir + "\\files";
    CreateDirectoryPath(source);
    for (unsigned i = 0; i < std::size(kFiles); ++i)
      tvktest::WriteFile(source + "\\" + kFiles[i], "version " + std::to_string(version) + " of " + kFiles[i] + "\r\n" +
                                                          Noise(i == 2 ? 4000000 : 20000, Seed(version, i)));
    ASSERT_TRUE(os::CopyFile(tvktest::ComFixture("tvkcom_ok.dll"), source + "\\tvkcom_ok.dll", false));
    for (const os::FindData& file : os::FindFiles(source + "\\*"))
      os::File::Open(source + "\\" + file.name, os::Access::ReadWrite, os::Share::DenyNone, os::Disposition::OpenExisting)
          .SetLastWriteTime(EncodeDate(2020 + version, 1, 1));
    for (const char* program : {"multisetup.exe", "TavelockLoadProgram.exe"})
      ASSERT_TRUE(os::CopyFile(tvktest::ProgramDir() + program, dir + "\\" + program, false));
    tvktest::WriteFile(dir + "\\BUILD.INF", dir + "\\inst\r\n");
    Environment(version, source);
    RunQuietly("\"" + dir + "\\multisetup.exe\" -b");
  }
  static void Environment(int version, const std::string& source) {
    ::SetEnvironmentVariableA("TVK_MULTI_SOURCE", source.c_str());
    ::SetEnvironmentVariableA("TVK_MULTI_DEST", kDest.c_str());
    ::SetEnvironmentVariableA("TVK_MULTI_VERSION", ("1." + std::to_string(version)).c_str());
  }
  static std::string Setup(int version, const std::string& folder = "inst") {
    Environment(version, kit_->Path() + "\\" + std::to_string(version) + "\\files");
    return "\"" + kit_->Path() + "\\" + std::to_string(version) + "\\" + folder + "\\setup.exe\" -q \"-l" + Log() + "\"";
  }
  static std::string Log() { return kit_->Path() + "\\run.log"; }
  static std::optional<unsigned long> Run(const std::string& commandLine) {
    tvktest::Process process = tvktest::StartProcess(commandLine);
    EXPECT_TRUE(process) << commandLine;
    const std::optional<unsigned long> code = process.Wait(kWait);
    for (const char* name : {"multisetup.exe", "cmd.exe"}) WaitForProgramGone(name);
    return code;
  }
  // The product gone, whatever state a test left it in.
  static void Clean() {
    if (os::FileExists("C:\\Program Files\\Tavelock\\Uninstall\\TvkMulti\\multisetup.exe")) Run(kUninstaller);
    tvktest::RemoveTree(kDest);
  }
  // What differs from Before, but for the log, the kit's record of the run (kept for the next run, as
  // after any failure) and the temporary folder. The journal is gone.
  std::string Difference(const std::set<std::string>& before) {
    EXPECT_FALSE(os::RegKey::Open(os::kLocalMachine, "SOFTWARE\\Tavelock\\Journal", os::RegAccess::Read));
    return MachineDifference(before, MachineSnapshot(work.Path()),
                             {work.Path(), kit_->Path(), "HKEY_LOCAL_MACHINE\\Software\\Tavelock",
                              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavelock", ExtractFileDir(os::TempPath().value_or("C:\\"))});
  }
  // A copy of version 2's distribution whose archive is damaged inside notes.txt, the fourth file.
  static std::string Damaged() {
    const std::string inst = kit_->Path() + "\\2\\inst";
    const std::string damaged = kit_->Path() + "\\2\\damaged";
    CreateDirectoryPath(damaged);
    std::string bytes = ReadFile(inst + "\\setup.exe");
    const std::size_t at = bytes.find(Noise(20000, Seed(2, 3)).substr(5000, 64));
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes[at] = char(~bytes[at]);
    tvktest::WriteFile(damaged + "\\setup.exe", bytes);
    return "damaged";
  }

  static tvktest::ScratchDir* kit_;
  tvktest::ScratchDir work;
};

tvktest::ScratchDir* AllOrNothing::kit_ = nullptr;

TEST_F(AllOrNothing, AFailureOnTheFourthFileLeavesTheMachineAsItWas) {
  const std::set<std::string> before = MachineSnapshot(work.Path());
  const std::string damaged = Damaged();
  EXPECT_EQ(Run(Setup(2, damaged)), std::optional<unsigned long>(1603));
  EXPECT_EQ(Difference(before), "");
  const std::string log = ReadFile(Log());
  for (const std::string& line : {std::string("the installation did not finish: its changes are undone"),
                                  "undone: " + kDest + "\\words.dat: the old file is back"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(ReadFile(kDest + "\\core.dll").substr(0, 9), "version 1");

  // The same distribution whole installs all of it.
  EXPECT_EQ(Run(Setup(2)), std::optional<unsigned long>(0));
  for (const char* name : kFiles) {
    const std::string path = kDest + (std::string(name) == "guide.txt" ? "\\guide\\" : "\\") + name;
    EXPECT_EQ(ReadFile(path).substr(0, 9), "version 2") << name;
  }
}

// Version 2's install killed outright (every program of the run) at moments spread over its length: the
// next run puts the machine back first (shown by a run that then fails on the damaged archive: the
// machine is as before), and the run after it installs all of it (the machine as after a clean install).
TEST_F(AllOrNothing, AnInstallKilledAtAnyMomentIsUndoneByTheNextRun) {
  const std::set<std::string> before = MachineSnapshot(work.Path());
  const std::string damaged = Damaged();
  const auto timed = [&] {
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(Run(Setup(2)), std::optional<unsigned long>(0));
    return ::GetTickCount() - start;
  };
  const DWORD installTime = timed();
  const std::set<std::string> installed = MachineSnapshot(work.Path());
  constexpr int kMoments = 20;
  int untouched = 0, undone = 0, finished = 0;
  for (int i = 0; i < kMoments; ++i) {
    Clean();
    ASSERT_EQ(Run(Setup(1)), std::optional<unsigned long>(0));
    // A run the kills watch starts more slowly than one alone: the moments reach half as far again.
    const DWORD moment = installTime * 3 / 2 * DWORD(i) / (kMoments - 1);
    SCOPED_TRACE("killed after " + std::to_string(moment) + " ms");
    const std::string done = tvktest::HostPath(work.Path()) + "/killed";
    ASSERT_EQ(tvktest::RunOnHost("rm -f '" + done + "'; (for i in $(seq 2000); do pgrep -f 'multisetup|2.inst.setup' >/dev/null && break; "
                                 "sleep 0.005; done; sleep " + std::to_string(moment / 1000.0) +
                                 "; for i in $(seq 50); do pkill -KILL -f 'multisetup.exe|2.inst.setup.exe'; sleep 0.02; done; "
                                 "touch '" + done + "') >/dev/null 2>&1 &"),
              0);
    // Under Wine a start the kill cuts off can fail: that run changed nothing.
    if (tvktest::Process run = tvktest::StartProcess(Setup(2))) run.Wait(kWait);
    ASSERT_EQ(tvktest::RunOnHost("while [ ! -e '" + done + "' ]; do sleep 0.05; done"), 0);
    for (const char* name : {"multisetup.exe", "cmd.exe"}) WaitForProgramGone(name);
    const bool journal = os::RegKey::Open(os::kLocalMachine, "SOFTWARE\\Tavelock\\Journal\\TvkMulti", os::RegAccess::Read).IsValid();
    bool complete = ReadFile(kDest + "\\multi.exe").substr(0, 9) == "version 2" && !journal;
    if (!complete) {
      os::DeleteFile(Log());
      EXPECT_EQ(Run(Setup(2, damaged)), std::optional<unsigned long>(1603));
      const std::string log = ReadFile(Log());
      // Killed while it committed, the run had made every change: the next one finishes it.
      complete = log.find("the run had made every change, and is finished") != std::string::npos;
      if (!complete) {
        EXPECT_EQ(Difference(before), "");
        if (journal) {
          EXPECT_NE(log.find("an earlier installation of TvkMulti was cut off: its changes are undone first"),
                    std::string::npos) << log;
        }
        EXPECT_EQ(Run(Setup(2)), std::optional<unsigned long>(0));
      }
    }
    (complete ? finished : journal ? undone : untouched) += 1;
    // Killed after its last change, the run had installed all of it; else the run after it did.
    EXPECT_EQ(Difference(installed), "");
  }
  std::printf("killed: before any change %d, in the middle (undone by the next run) %d, after the last change %d\n",
              untouched, undone, finished);
  EXPECT_GT(undone, 0) << "no kill landed while the installation was changing the machine";
}

}  // namespace

// What the installer promises when things go wrong around it, over a dictionary of tens of megabytes: the
// files it replaces reach the disk before they take the old ones' names, a run killed at any moment
// leaves the old file or the new one, and only one installation runs at a time.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "archive/cmp_TTvlkCompress.h"
#include "host_tools.h"
#include "support/test_support.h"
#include "support/win32_process.h"
#include "uninstall_fixture.h"

#include "os/win32/win.h"

namespace {

using namespace e2e;
using tvktest::ReadFile;
using tvktest::RunOnHost;
using tvktest::WriteFile;

// About 20 MB of lines that deflate does not shrink to nothing.
const std::string& Payload() {
  static const std::string payload = [] {
    std::string text;
    unsigned state = 12345;
    while (text.size() < 20u << 20) {
      state = state * 1103515245u + 12345u;
      text += "word" + std::to_string(state >> 8) + "\r\n";
    }
    return text;
  }();
  return payload;
}

const std::string kOld = "the old dictionary\r\n";
// What runs a program of this test program's kind in a prefix.
const std::string kWineLoader = sizeof(void*) == 8 ? "/usr/lib/wine/wine64" : "/usr/lib/wine/wine";

class Durability : public UninstallFixture {
 protected:
  static void SetUpTestSuite() {
    kit_ = new tvktest::ScratchDir;
    BuildDistribution(kit_->Path(), Payload());
  }
  void SetUp() override {
    UninstallFixture::SetUp();
    WriteFile(Installed(), kOld);
  }

  static std::string Installed() { return kQuikpost + "American.dct"; }
  // Under Wine, a program whose start was cut off by the kill of the program starting it can stay in
  // Wine's list of processes without ever running (on Windows it would run, or not exist): it is ended
  // here, not reported.
  static void EndStartCutOff() {
    for (int i = 0; i < 100 && ProcessId("dictsetup.exe") != 0; ++i) ::Sleep(100);
    if (const DWORD stray = ProcessId("dictsetup.exe")) {
      std::printf("ending dictsetup.exe (process %lu), whose start the kill cut off\n", stray);
      EndProcess(stray);
    }
  }
  // Waits for every program of the installer's kinds (the loading program, the installation program, a
  // cleanup batch and what it waits with) that came after Before to end on its own, then ends those still
  // left: a killed run's, whichever it was. A cleanup batch left running would erase the uninstaller the
  // next install puts in place; one whose start the kill cut off stays in Wine's list of processes for
  // good (on Windows the start finishes or fails) and would hold the test run's output open.
  static void EndLeftoversSince(const std::vector<RunningProcess>& before) {
    const auto leftovers = [&] {
      std::vector<RunningProcess> left;
      for (const RunningProcess& process : Processes()) {
        const bool old = std::any_of(before.begin(), before.end(),
                                     [&](const RunningProcess& p) { return p.id == process.id && p.name == process.name; });
        const char* name = process.name.c_str();
        if (!old && (::lstrcmpiA(name, "dictsetup.exe") == 0 || ::lstrcmpiA(name, "setup.exe") == 0 ||
                     ::lstrcmpiA(name, "cmd.exe") == 0 || ::lstrcmpiA(name, "ping.exe") == 0))
          left.push_back(process);
      }
      return left;
    };
    for (int i = 0; i < 300 && !leftovers().empty(); ++i) ::Sleep(100);
    for (const RunningProcess& process : leftovers()) {
      std::printf("ending %s (process %lu), left by a killed run\n", process.name.c_str(), process.id);
      EndProcess(process.id);
    }
  }
  static std::string SetupCommand() { return "\"" + Distribution() + "\\setup.exe\" -q \"-t" + kQuikpost + "\""; }
  // The kit's scratch folder's name: in the command line of setup.exe, and of the installation program
  // through -s, and of no other program.
  static std::string KitName() { return kit_->Path().substr(kit_->Path().find_last_of('\\') + 1); }
  // A pattern for pgrep and pkill that finds the kit's folder name as a whole: followed by the backslash
  // of the path it begins. Scratch folders are numbered, so "tvk..._1" alone would also find "tvk..._12",
  // the folder of the host command that runs the kills, which would end itself.
  static std::string KitPattern() { return KitName() + "\\\\"; }
  // What is in Quikpost's folder beside quikpost.exe.
  static std::vector<std::string> Beside() {
    std::vector<std::string> names;
    for (const os::FindData& entry : os::FindFiles(kQuikpost + "*"))
      if (entry.name != "quikpost.exe") names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The new American.dct, and the uninstaller's copy, are flushed before they take their names. Wine
// flushes in the program (fsync) and renames in its server: strace runs setup.exe from the host, following
// every process it starts, and watches the prefix's server meanwhile; the two logs are merged in time.
TEST_F(Durability, TheNewFileAndTheUninstallersCopyReachTheDiskBeforeTheirNames) {
  std::string output;
  if (RunOnHost("command -v strace", &output) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string dir = tvktest::HostPath(work.Path());
  const std::string prefix = tvktest::HostPath("C:\\").substr(0, tvktest::HostPath("C:\\").find("/dosdevices/"));
  const std::string trace = "strace -f -ttt -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o ";
  // The server runs in a folder of its own for the prefix, named after the prefix folder's device and
  // inode.
  const int code = RunOnHost(
      "cd '" + prefix + "' && name=server-$(printf %x $(stat -c %d .))-$(printf %x $(stat -c %i .)) && for p in "
      "$(pgrep wineserver); do [ \"$(basename \"$(readlink /proc/$p/cwd)\")\" = \"$name\" ] && server=$p; done; "
      "[ -n \"$server\" ] || exit 90; " + trace + "'" + dir + "/server.log' -p $server & watcher=$!; sleep 1; " +
          trace + "'" + dir + "/setup.log' env WINEPREFIX='" + prefix + "' WINEDEBUG=-all " + kWineLoader + " '" +
          Distribution() + "\\setup.exe' -q '-t" + kQuikpost +
          "'; code=$?; kill -INT $watcher; wait $watcher; sort -n -k2 '" + dir + "/server.log' '" + dir +
          "/setup.log' >'" + dir + "/calls.log'; exit $code",
      &output);
  WaitForProgramGone();
  ASSERT_EQ(code, 0) << output;
  EXPECT_TRUE(ReadFile(Installed()) == Payload());
  const std::string calls = ReadFile(work / "calls.log");
  std::string why;
  EXPECT_TRUE(tvktest::FlushedBeforeRenamed(calls, "American.dct", why)) << why;
  EXPECT_TRUE(tvktest::FlushedBeforeRenamed(calls, "dictsetup.exe", why)) << why;
}

// Two quiet installs started together: one installs, the other ends at once with 1618 and says why in its
// log; the next run goes ahead.
TEST_F(Durability, TwoInstallsAtOnceOneGoesAheadTheOtherEndsWith1618) {
  tvktest::Process first = tvktest::StartProcess(SetupCommand() + " \"-l" + work / "first.log\"");
  tvktest::Process second = tvktest::StartProcess(SetupCommand() + " \"-l" + work / "second.log\"");
  ASSERT_TRUE(first && second);
  std::vector<unsigned long> codes = {first.Wait(kWait).value_or(99), second.Wait(kWait).value_or(99)};
  WaitForProgramGone();
  const std::string refused = ReadFile(work / (codes[0] == 1618 ? "first.log" : "second.log"));
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<unsigned long>{0, 1618}));
  EXPECT_NE(refused.find("another installation is in progress: this one ends"), std::string::npos) << refused;
  EXPECT_NE(refused.find("exit code 1618"), std::string::npos) << refused;
  EXPECT_TRUE(ReadFile(Installed()) == Payload());
  EXPECT_EQ(Beside(), std::vector<std::string>{"American.dct"});
  EXPECT_TRUE(ProductKeyExists());

  WriteFile(Installed(), kOld);
  EXPECT_EQ(Run(SetupCommand()), std::optional<unsigned long>(0));
  EXPECT_TRUE(ReadFile(Installed()) == Payload());
}

// Installs and uninstalls killed outright (SIGKILL to every program of the run) at moments spread over
// their whole length: the old file or the new one every time, whole; the next run cleans up after the
// killed one (its unpacked copy, a file half written) and installs correctly.
TEST_F(Durability, KilledAtAnyMomentTheOldFileOrTheNewOneStays) {
  const std::set<std::string> unpacked = UnpackedFolders();
  // How long a whole run takes, to spread the kills over it.
  const auto timed = [](const std::string& command) {
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(Run(command), std::optional<unsigned long>(0)) << command;
    return ::GetTickCount() - start;
  };
  const std::string uninstall = "\"C:\\Program Files\\Tavelock\\Uninstall\\Quikpost\\dictsetup.exe\" -u -q";
  const DWORD installTime = timed(SetupCommand());
  const DWORD uninstallTime = (timed(SetupCommand()), timed(uninstall));
  // The cleanup batches in the temporary folder, to tell those of the runs killed below.
  const auto batches = [] {
    std::set<std::string> names;
    for (const os::FindData& entry : os::FindFiles(os::TempPath().value_or("") + "bat*.bat")) names.insert(entry.name);
    return names;
  };
  const std::set<std::string> batchesBefore = batches();
  const std::vector<RunningProcess> processesBeforeKills = Processes();
  constexpr int kMoments = 20;
  // The outcomes: an install killed before its new file was complete, in the middle of writing it (its
  // partial copy beside the old file), or after; an uninstall killed before or after it removed the file.
  int oldKept = 0, midWrite = 0, newWritten = 0, uninstallKept = 0, removed = 0;
  for (const bool installing : {true, false}) {
    for (int i = 0; i < kMoments; ++i) {
      const DWORD moment = (installing ? installTime : uninstallTime) * DWORD(i) / (kMoments - 1);
      SCOPED_TRACE((installing ? "install killed after " : "uninstall killed after ") + std::to_string(moment) + " ms");
      // The run before: the old file for an install, the installed one for an uninstall.
      if (installing) WriteFile(Installed(), kOld);
      else ASSERT_EQ(Run(SetupCommand()), std::optional<unsigned long>(0));
      // Every program of the run names the kit's folder (the uninstaller: its own) on its command line.
      // From the moment on, for a second, whatever program of the run there is gets killed: one that was
      // being started then too.
      const std::string pattern = installing ? KitPattern() : "Tavelock.Uninstall";
      const std::string done = tvktest::HostPath(work.Path()) + "/killed";
      ASSERT_EQ(RunOnHost("rm -f '" + done + "'; (for i in $(seq 2000); do pgrep -f '" + pattern +
                          "' >/dev/null && break; sleep 0.005; done; sleep " + std::to_string(moment / 1000.0) +
                          "; hit=0; for i in $(seq 50); do pkill -KILL -f '" + pattern + "' && hit=1; sleep 0.02; done; echo $hit >'" +
                          done + ".part'; mv '" + done + ".part' '" + done + "') >/dev/null 2>&1 &"),
                0);
      const std::vector<RunningProcess> processesBefore = Processes();
      tvktest::Process run = tvktest::StartProcess(installing ? SetupCommand() : uninstall);
      ASSERT_TRUE(run);
      const std::optional<unsigned long> code = run.Wait(kWait);
      EndStartCutOff();
      ASSERT_EQ(RunOnHost("while [ ! -e '" + done + "' ]; do sleep 0.05; done"), 0);
      // A killed uninstall's cleanup batch, which retries erasing the uninstaller for up to two minutes,
      // would otherwise erase the copy the next row installs.
      if (!installing) EndLeftoversSince(processesBefore);
      const bool present = os::FileExists(Installed());
      const std::string now = present ? ReadFile(Installed()) : std::string();
      // A run the kills never reached ended by itself, and did its whole job. (Wine gives a killed program
      // exit code 0, so the code of one that was killed tells nothing.)
      if (ReadFile(work / "killed").substr(0, 1) == "0") {
        EXPECT_EQ(code, std::optional<unsigned long>(0));
        EXPECT_TRUE(installing ? now == Payload() : !present) << now.size() << " bytes";
      }
      if (installing) {
        EXPECT_TRUE(now == kOld || now == Payload()) << now.size() << " bytes";
        const std::vector<std::string> beside = Beside();
        const bool partial = std::find(beside.begin(), beside.end(),
                                       std::string("American.dct") + TTvlkCompress::kPartialSuffix) != beside.end();
        (now == Payload() ? newWritten : partial ? midWrite : oldKept) += 1;
      } else {
        EXPECT_TRUE(!present || now == Payload()) << now.size() << " bytes";
        (present ? uninstallKept : removed) += 1;
      }
    }
  }
  // A batch whose start a kill cut off may stay in Wine's list of processes, not running: found by its
  // file's name, it ends here.
  for (const std::string& name : batches())
    if (batchesBefore.count(name) == 0) RunOnHost("pkill -KILL -f '" + name + "'");
  EndLeftoversSince(processesBeforeKills);
  std::printf("install: old %d, partly written %d, new %d; uninstall: kept %d, removed %d\n", oldKept, midWrite,
              newWritten, uninstallKept, removed);
  // Killed before it began, while it wrote the new file and after it ended, the install left every
  // outcome; the uninstall both of its own.
  EXPECT_GT(oldKept, 0);
  EXPECT_GT(midWrite, 0) << "no kill landed while the new file was being written";
  EXPECT_GT(newWritten, 0);
  EXPECT_GT(uninstallKept, 0);
  EXPECT_GT(removed, 0);
  WriteFile(Installed(), kOld);
  EXPECT_EQ(Run(SetupCommand()), std::optional<unsigned long>(0));
  EXPECT_TRUE(ReadFile(Installed()) == Payload());
  EXPECT_EQ(Beside(), std::vector<std::string>{"American.dct"});
  EXPECT_TRUE(NoUnpackedFolderBut(unpacked)) << "the killed runs' copies stay";
  EXPECT_EQ(Run(uninstall), std::optional<unsigned long>(0));
  EXPECT_EQ(Beside(), std::vector<std::string>{});
  EXPECT_FALSE(ProductKeyExists());
}

}  // namespace

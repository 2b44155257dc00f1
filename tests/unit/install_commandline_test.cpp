#include <gtest/gtest.h>

#include <cstdlib>

#include "classlib/Forms.h"
#include "install/cmp_TInstall.h"
#include "os/os.h"
#include "support/routines_Log.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <thread>

#include <unistd.h>
#endif

namespace {

TEST(CommandLine, SplitAtBlanksOutsideQuotes) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"setup.exe", {"setup.exe"}},
      {"\"C:\\Program Files\\dictsetup.exe\" \"-sC:\\My Build\" -c", {"C:\\Program Files\\dictsetup.exe", "-sC:\\My Build", "-c"}},
      {"  a\t b  ", {"a", "b"}},
      {"-s\"C:\\My Build\"x", {"-sC:\\My Buildx"}},
      {"\"\"", {""}},
      {"", {}},
  };
  for (const auto& [line, parts] : cases) EXPECT_EQ(os::SplitCommandLine(line), parts) << line;
}

TEST(CommandLine, Switches) {
  TForm form(nullptr);
  auto* install = new TInstall(&form);
  install->ParseCommandLine({"-S\"ignored\"", "-sC:\\My Build", "-eSetup.exe", "-c", "-B"});
  EXPECT_EQ(install->CommandArg(cmdSource), "C:\\My Build");  // the last one wins
  EXPECT_TRUE(install->CommandFlag(cmdBuild));
  EXPECT_TRUE(install->CommandFlag(cmdCleanup));
  EXPECT_FALSE(install->CommandFlag(cmdReboot));
  EXPECT_EQ(install->SelfExtractorName().value_or("none"), "Setup.exe");

  for (const char* bad : {"-", "s", "-x", ""}) {
    try {
      install->ParseCommandLine({"-b", bad});
      ADD_FAILURE() << bad;
    } catch (const IException& e) {
      EXPECT_EQ(e.Message(), std::string("Invalid parameter <") + bad +
                                 ">. Valid command line parameters are: -b (Build), -d (Debug), -f (Transfer to "
                                 "floppies), -e (Called by self-extractor), -r (After reboot)");
    }
  }
}

#ifndef _WIN32
// A run that changes the machine, started without the administrator rights it needs, starts itself again
// with them. Natively TVK_WINVER, TVK_ELEVATED and TVK_RUNAS pose as the system: its version, the token,
// and the consent prompt with the exit code of the new run.
TEST(CommandLine, ARunWithoutTheRightsItNeedsStartsAgainWithThem) {
  const struct {
    const char* why;
    const char* version;
    const char* elevated;  // nullptr: the system knows no elevation
    std::vector<std::string> parameters;
    const char* runas;  // the consent prompt's outcome; nullptr: the new run cannot start at all
    bool again;
    int exitCode;
  } rows[] = {
      {"an install", "2.6.1", "0", {"-c", "-sC:\\My Build"}, "0", true, 0},
      {"a quiet install, the same", "2.10.0", "0", {"-q", "-tC:\\Quik post"}, "3010", true, 3010},
      {"an uninstall", "2.6.0", "0", {"-u"}, "0", true, 0},
      {"the continuation after a restart", "2.6.1", "0", {"-r"}, "1603", true, 1603},
      {"the user refuses", "2.6.1", "0", {"-q"}, "refuse", true, 1602},
      {"elevated", "2.6.1", "1", {"-q"}, "0", false, 0},
      {"started again already, and still without the rights", "2.6.1", "0", {"-q", "-a"}, "0", false, 0},
      {"a build", "2.6.1", "0", {"-b"}, "0", false, 0},
      {"a transfer to disks", "2.6.1", "0", {"-f", "-esetup.exe"}, "0", false, 0},
      {"Windows NT before 6.0", "2.5.1", "0", {}, "0", false, 0},
      {"the Windows 95 family", "1.4.10", nullptr, {}, "0", false, 0},
      {"the new run cannot start: this one goes on", "2.6.1", "0", {}, nullptr, false, 0},
  };
  const auto put = [](const char* name, const char* value) {
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    put("TVK_WINVER", row.version);
    put("TVK_ELEVATED", row.elevated);
    put("TVK_RUNAS", row.runas);
    put("TVK_RUNAS_PARAMETERS", nullptr);
    Application->SetExitCode(0);
    TForm form(nullptr);
    auto* install = new TInstall(&form);
    install->ParseCommandLine(row.parameters);
    EXPECT_EQ(install->StartElevated(), row.again);
    EXPECT_EQ(Application->ExitCode(), row.exitCode);
    const char* passed = std::getenv("TVK_RUNAS_PARAMETERS");
    if (row.again && row.runas != std::string("refuse")) {
      // The new run gets the same parameters, as the system splits them, and -a.
      ASSERT_NE(passed, nullptr);
      std::vector<std::string> expected = {"dictsetup.exe"};
      expected.insert(expected.end(), row.parameters.begin(), row.parameters.end());
      expected.push_back("-a");
      EXPECT_EQ(os::SplitCommandLine(std::string("dictsetup.exe ") + passed), expected);
    }
  }
  for (const char* name : {"TVK_WINVER", "TVK_ELEVATED", "TVK_RUNAS", "TVK_RUNAS_PARAMETERS"}) ::unsetenv(name);
  Application->SetExitCode(0);
  Application->OnMessageBox = nullptr;
}

// One run that changes the machine at a time: while another holds the installations' lock, an install
// or an uninstall ends at once with 1618 and says why (quiet: in the log), a build or a transfer to disks
// goes on, and the continuation after a restart waits for the other run.
TEST(CommandLine, OneInstallationAtATime) {
  tvktest::ScratchDir dir;
  const std::string log = dir / "run.log";
  const std::string message = "Another installation is in progress. Wait until it has finished, then start this one again.";
  const struct {
    const char* why;
    std::vector<std::string> parameters;
    bool goesOn;
    int exitCode;
    bool shown;  // the message box; a quiet run logs it
  } rows[] = {
      {"an install", {}, false, 1618, true},
      {"a quiet install", {"-q", "-l" + log}, false, 1618, false},
      {"an uninstall", {"-u"}, false, 1618, true},
      {"a build", {"-b"}, true, 0, false},
      {"a transfer to disks", {"-f", "-esetup.exe"}, true, 0, false},
      {"the continuation, once the other run ends", {"-r"}, true, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    os::DeleteFile(log);
    std::vector<std::string> shown;
    Application->OnMessageBox = [&](const std::string& text, const std::string&, unsigned) {
      shown.push_back(text);
      return IDOK;
    };
    Application->SetExitCode(0);
    os::SystemLock other = os::SystemLock::Take("TavelockInstallation", 0);
    ASSERT_TRUE(other);
    std::thread ending([&] {
      if (row.parameters == std::vector<std::string>{"-r"}) {
        ::usleep(200000);
        other = os::SystemLock();
      }
    });
    {
      TForm form(nullptr);
      auto* install = new TInstall(&form);
      install->ParseCommandLine(row.parameters);
      EXPECT_EQ(install->TakeInstallationLock(), row.goesOn);
      ending.join();
      EXPECT_EQ(Application->ExitCode(), row.exitCode);
      EXPECT_EQ(shown, row.shown ? std::vector<std::string>{message} : std::vector<std::string>{});
    }
    CloseRunLog();
    if (row.parameters.size() > 1 && row.parameters[0] == "-q") {
      const std::string text = tvktest::ReadFile(log);
      EXPECT_NE(text.find("another installation is in progress: this one ends"), std::string::npos) << text;
      EXPECT_NE(text.find("message: " + message), std::string::npos) << text;
    }
    other = os::SystemLock();
    // The lock went with the run that held it.
    EXPECT_TRUE(os::SystemLock::Take("TavelockInstallation", 0));
  }
  Application->OnMessageBox = nullptr;
  Application->SetExitCode(0);
}
#endif

}  // namespace

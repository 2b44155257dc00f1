// Names in any script and paths past 260 characters, from the build to the uninstall: Quikpost in a
// folder named in Cyrillic and Japanese, and in one whose full path is over 300 characters. The suite
// runs in the tests' own prefix, and again in one whose user is named outside the system's code page
// (wine-user), where the profile, and Temp in it, hold that name: setup.exe unpacks itself there and
// -b writes its temporary files there.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "classlib/SysUtils.h"
#include "e2e_support.h"
#include "support/routines_Registry.h"
#include "uninstall_fixture.h"
#include "ui_driver.h"

#include "os/win32/win.h"

namespace {

using namespace e2e;
using tvktest::ReadFile;

// "C:\Long\" and folders of 40 characters down to a full path of 300 or more.
std::string LongFolder() {
  std::string folder = "C:\\Long\\";
  for (char c = 'a'; folder.size() < 300; ++c) folder += std::string(39, c) + "\\";
  return folder;
}

class AnyScript : public UninstallFixture {
 protected:
  void TearDown() override {
    UninstallFixture::TearDown();
    for (const char* root : {"C:\\\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B", "C:\\Long"})
      tvktest::RemoveTree(root);
  }
  // Quikpost, bare, in Folder (with its trailing backslash).
  static void PutQuikpost(const std::string& folder) {
    CreateDirectoryPath(folder);
    tvktest::WriteFile(folder + "quikpost.exe", "MZ");
  }
};

// Whatever the folder's script or length, the dictionary arrives whole, the log and the product's entry
// name the folder as it is, and the uninstall the entry names removes it again.
TEST_F(AnyScript, QuietInstallAndUninstall) {
  ASSERT_GT(LongFolder().size(), 300u);
  for (const std::string& folder :
       {std::string("C:\\\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B\\\u65E5\u672C\u8A9E Quikpost\\"), LongFolder()}) {
    SCOPED_TRACE(folder);
    PutQuikpost(folder);
    const std::set<std::string> temp = UnpackedFolders();
    const std::string log = work / "setup.log";
    ASSERT_EQ(Run("\"" + Distribution() + "\\setup.exe\" -q \"-t" + folder + "\" \"-l" + log + "\""),
              std::optional<unsigned long>(0))
        << ReadFile(log);
    EXPECT_TRUE(ReadFile(folder + "American.dct") == Words());
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("file " + folder + "American.dct: written"), std::string::npos) << logged;
    // The unpacked copy ran from Temp, named whole in its command line, and is gone.
    EXPECT_NE(logged.find(*os::TempPath()), std::string::npos) << logged;
    EXPECT_TRUE(NoUnpackedFolderBut(temp));
    EXPECT_EQ(Entry("InstallLocation") + "\\", folder);

    EXPECT_EQ(Run(Entry("QuietUninstallString") + " \"-l" + log + "\""), std::optional<unsigned long>(0))
        << ReadFile(log);
    EXPECT_FALSE(os::FileExists(folder + "American.dct"));
    EXPECT_TRUE(os::FileExists(folder + "quikpost.exe"));
    EXPECT_FALSE(ProductKeyExists());
    os::DeleteFile(log);
  }
}

// The finder form takes a folder typed in any script and shows it back as it is; the main form names it.
TEST_F(AnyScript, TypedInTheFinderForm) {
  const std::string folder = "C:\\\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B\\\u65E5\u672C\u8A9E Quikpost\\";
  PutQuikpost(folder);
  tvktest::Process loader = tvktest::StartProcess("\"" + Distribution() + "\\setup.exe\"");
  ASSERT_TRUE(loader);
  HWND finder = tvkui::WaitForWindow(kFinder, kWait);
  HWND edit = tvkui::WaitForControl(finder, "Edit", 0).hwnd;
  tvkui::SetText(edit, folder);
  EXPECT_EQ(tvkui::GetText(edit), folder);
  tvkui::ClickButton(finder, "Continue");
  HWND main = tvkui::WaitForWindow(kMainForm, kWait);
  EXPECT_TRUE(ReadFile(folder + "American.dct") == Words());
  EXPECT_TRUE(tvkui::FindControl(main, "Static", "American.dct is installed in\r\n" + folder).hwnd)
      << tvkui::DescribeVisibleWindows();
  tvkui::ClickButton(main, "Finished");
  tvkui::WaitUntilGone(kMainForm, kWait);
  EXPECT_EQ(loader.Wait(kWait), std::optional<unsigned long>(0));
}

}  // namespace

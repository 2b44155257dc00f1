/*
 * Watches processes, message boxes and temporary folders by polling, and turns what goes wrong
 * into gtest failures. Process lookup rests on one snapshot function: ProcessId searches its list,
 * and WaitForProgramGone asks ProcessId until it gives 0 or time runs out, then falls back on
 * EndProcess. BuildDistribution lays out the build's input first and then hands over to
 * RunQuietly, which answers unexpected boxes so that the program can go on to its end.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/routines_API.h"
#include "support/test_support.h"
#include "support/win32_process.h"
#include "ui_driver.h"

#include "os/win32/win.h"

#include <tlhelp32.h>

namespace e2e {

std::string Words() {
  std::string words;
  // Both numbers are prime and i stays below 100003, so no word comes twice, and the order is not
  // alphabetical: word0, word7919, and at i = 13 word2944 (102947 - 100003).
  for (int i = 0; i < 20000; ++i) words += "word" + std::to_string(i * 7919 % 100003) + "\r\n";
  return words;
}

std::vector<RunningProcess> Processes() {
  std::vector<RunningProcess> processes;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry))
    processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  ::CloseHandle(snapshot);
  return processes;
}

unsigned long ProcessId(const char* name) {
  // Upper and lower case count as equal; of several processes with the name, the first in the
  // snapshot is given.
  for (const RunningProcess& process : Processes())
    if (::lstrcmpiA(process.name.c_str(), name) == 0) return process.id;
  return 0;
}

void EndProcess(unsigned long id) {
  if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
  }
}

void WaitForProgramGone(const char* name) {
  for (int i = 0; i < 600 && ProcessId(name) != 0; ++i) ::Sleep(100);
  // Asked afresh, as the loop ends both when the program is gone and when time is up.
  const DWORD stray = ProcessId(name);
  if (stray == 0) return;
  ADD_FAILURE() << name << " still runs; " << tvkui::DescribeVisibleWindows();
  EndProcess(stray);
}

std::string AnswerMessageBox(const std::string& caption) {
  const tvkui::MessageBoxInfo box = tvkui::WaitForMessageBox(caption, kWait);
  tvkui::PressMessageBoxButton(box.hwnd, "OK");
  return box.text;
}

void RunQuietly(const std::string& commandLine) {
  tvktest::Process process = tvktest::StartProcess(commandLine);
  ASSERT_TRUE(process) << commandLine;
  // Waits in slices of 100 ms, 600 in all, because a program held up by a message box would not
  // end during one long wait.
  for (int i = 0; i < int(kWait / 100); ++i) {
    if (process.Wait(100)) {
      // The program has ended here, so a wait of 0 gives its exit code at once.
      EXPECT_EQ(*process.Wait(0), 0u) << commandLine;
      return;
    }
    // Only its own boxes: other test programs on the desktop show theirs.
    for (HWND window : tvkui::VisibleWindows()) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner == process.Id() && tvkui::IsMessageBox(window)) {
        const tvkui::MessageBoxInfo box = tvkui::ReadMessageBox(window);
        tvkui::PressMessageBoxButton(window, box.buttons.empty() ? "OK" : box.buttons.front());
        ADD_FAILURE() << commandLine << " showed: " << box.text;
      }
    }
  }
  FAIL() << commandLine << " did not end";
}

std::set<std::string> UnpackedFolders() {
  std::set<std::string> names;
  for (const os::FindData& entry : os::FindFiles(*os::TempPath() + "tvk*")) {
    // 19 is "tvk" and 16 digits; the search starts at 3 to pass over the prefix, whose letters are
    // no hex digits.
    const bool unpacked = entry.name.size() == 19 &&
                          entry.name.find_first_not_of("0123456789abcdef", 3) == std::string::npos;
    if (entry.directory && unpacked) names.insert(entry.name);
  }
  return names;
}

bool NoUnpackedFolderBut(const std::set<std::string>& folders) {
  for (int i = 0; i < 600; ++i) {
    const std::set<std::string> now = UnpackedFolders();
    // Needs both ranges sorted, as sets are. Folders that have vanished do no harm: with A and B
    // given, A alone passes, A and C does not.
    if (std::includes(folders.begin(), folders.end(), now.begin(), now.end())) return true;
    ::Sleep(100);
  }
  return false;
}

void BuildDistribution(const std::string& kitDir, const std::string& dictionary) {
  CreateDirectoryPath(kSourceDir);
  tvktest::WriteFile(kSourceDir + "\\American.dct", dictionary);
  for (const char* program : {"dictsetup.exe", "TavelockLoadProgram.exe"})
    ASSERT_TRUE(os::CopyFile(tvktest::ProgramDir() + program, kitDir + "\\" + program, false));
  tvktest::WriteFile(kitDir + "\\BUILD.INF", kitDir + "\\inst\r\n");
  RunQuietly("\"" + kitDir + "\\dictsetup.exe\" -b");
}

}  // namespace e2e

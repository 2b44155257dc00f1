// The loading program ("setup.exe") under Wine: it unpacks setup.1, from beside it or from its own end,
// into a new folder of the temporary directory and starts the first entry with the agreed command line;
// a missing or damaged archive ends in one message box and exit code 1, with nothing left behind; and it
// stays small, imports kernel32 alone, and carries a manifest asking for administrator rights and its
// version.
//
// Every run gets a temporary directory of its own (TMP and TEMP), so what the loader leaves there can be
// checked exactly. The probe stands in for the installation program and reports how it was started.
#include <gtest/gtest.h>

// The kit's headers first: they name some of the constants windows.h makes macros of.
#include "archive/cmp_TTvlkCompress_Format.h"
#include "archive/types_Distribution.h"
#include "classlib/Forms.h"
#include "install/cmp_TInstall.h"
#include "os/os.h"
#include "host_tools.h"
#include "support/test_support.h"
#include "support/win32_process.h"
#include "ui_driver.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using tvktest::PollFor;

std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

const std::string kLoader = WindowsPath(TVK_LOADER);
const std::string kProbe = WindowsPath(TVK_LOADER_PROBE);
constexpr DWORD kRunTimeoutMs = 60000;

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// The names of the folders in Path.
std::set<std::string> Folders(const std::string& path) {
  std::set<std::string> names;
  for (const os::FindData& entry : os::FindFiles(path + "\\*"))
    if (entry.directory && entry.name != "." && entry.name != "..") names.insert(entry.name);
  return names;
}

std::set<std::string> Files(const std::string& path) {
  std::set<std::string> names;
  for (const os::FindData& entry : os::FindFiles(path + "\\*"))
    if (!entry.directory) names.insert(entry.name);
  return names;
}

// Text of the kit's (the system's code page) in UTF-16, and UTF-16 in UTF-8, as the probe reports it.
std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(std::size_t(::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), int(wide.size()))));
  return wide;
}

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(std::size_t(::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(),
                                                 int(bytes.size()), nullptr, nullptr)));
  return bytes;
}

// This process's environment with TMP, TEMP and the probe's output file replaced, in UTF-16, so that a
// temporary folder of any name reaches the loader whole.
std::wstring Environment(const std::wstring& temp, const std::wstring& probeOut, const std::vector<std::wstring>& extra) {
  // The probe ends with an exit code of its own, which the loader must pass on.
  std::vector<std::wstring> replaced = {L"TMP=" + temp, L"TEMP=" + temp, L"TVK_LOADER_PROBE_OUT=" + probeOut,
                                        L"TVK_LOADER_PROBE_EXIT=3010"};
  replaced.insert(replaced.end(), extra.begin(), extra.end());
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::wstring text = entry;
    for (wchar_t& c : text) c = wchar_t(std::towlower(c));
    if (text.rfind(L"tmp=", 0) == 0 || text.rfind(L"temp=", 0) == 0 || text.rfind(L"tvk_loader_probe_", 0) == 0)
      continue;
    block += std::wstring(entry) + L'\0';
  }
  ::FreeEnvironmentStringsW(strings);
  for (const std::wstring& entry : replaced) block += entry + L'\0';
  return block + L'\0';
}

// What the loader showed: its message boxes, read and answered with OK as they came.
struct Outcome {
  DWORD loaderId = 0;
  std::optional<DWORD> exitCode;  // none when it had to be ended
  std::vector<tvkui::MessageBoxInfo> boxes;
};

// A message box of the process, or nullptr: other programs on the desktop may show their own.
HWND MessageBoxOf(DWORD processId) {
  for (HWND window : tvkui::VisibleWindows()) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == processId && tvkui::IsMessageBox(window)) return window;
  }
  return nullptr;
}

// Runs the loader as "<exe> <arguments>" with its own temporary directory and waits for it to end.
Outcome RunLoader(const std::wstring& exe, const std::wstring& arguments, const std::wstring& temp,
                  const std::wstring& probeOut, const std::vector<std::wstring>& environmentExtra = {}) {
  Outcome outcome;
  std::wstring command = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  std::wstring environment = Environment(temp, probeOut, environmentExtra);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &started)) {
    ADD_FAILURE() << "cannot start " << Utf8(command) << " (error " << ::GetLastError() << ")";
    return outcome;
  }
  ::CloseHandle(started.hThread);
  tvktest::Process process(started.hProcess);
  outcome.loaderId = process.Id();
  for (DWORD waited = 0; waited < kRunTimeoutMs; waited += 50) {
    if (process.Wait(50)) break;
    const HWND box = MessageBoxOf(outcome.loaderId);
    if (box == nullptr) continue;
    outcome.boxes.push_back(tvkui::ReadMessageBox(box));
    try {
      tvkui::PressMessageBoxButton(box, "OK");
    } catch (const tvkui::UiError& e) {
      ADD_FAILURE() << e.what();
      break;  // and end the program
    }
    // Answered: wait for it to go before looking again.
    PollFor([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 5000);
  }
  outcome.exitCode = process.Wait(0);  // none when it still runs: the Process ends it
  return outcome;
}

Outcome RunLoader(const std::string& exe, const std::string& arguments, const std::string& temp,
                  const std::string& probeOut, const std::vector<std::string>& environmentExtra = {}) {
  std::vector<std::wstring> extra;
  for (const std::string& entry : environmentExtra) extra.push_back(Wide(entry));
  return RunLoader(Wide(exe), Wide(arguments), Wide(temp), Wide(probeOut), extra);
}

// Bytes that compress a little and run over several of the loader's 64 KB buffers.
std::string DataBytes() {
  std::string data;
  unsigned x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    data += char(i % 7 == 0 ? 'a' : (x >> 16) & 0xFF);
  }
  return data;
}

// A distribution as the build makes it: setup.1 with the probe as the installation program and one
// presetup data file, and the loader as setup.exe beside it.
class Loader : public ::testing::Test {
 protected:
  tvktest::ScratchDir dir;
  std::string data = dir / "presetup.dat";
  std::string plain = dir / "plain";
  std::string setup1 = plain + "\\setup.1";
  TDataModule owner{nullptr};
  TInstall* install = new TInstall(&owner);

  void SetUp() override {
    tvktest::WriteFile(data, DataBytes());
    ASSERT_TRUE(::CreateDirectoryA(plain.c_str(), nullptr));
    install->PresetupFiles().Add(data);
    install->CreateSetupArchive(plain, kProbe);
    ASSERT_TRUE(os::FileExists(setup1));
    ASSERT_TRUE(::CopyFileA(kLoader.c_str(), (plain + "\\setup.exe").c_str(), FALSE));
  }

  // A self-extracting setup.exe made by the build's own step, with a files.1 after setup.1 as shipped,
  // alone in a folder of its own.
  std::string MakeSelfExtractor() {
    const std::string folder = dir / "sfx";
    const std::string exe = folder + "\\setup.exe";
    EXPECT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_TRUE(::CopyFileA(kLoader.c_str(), exe.c_str(), FALSE));
    install->MakeSelfExtractor(exe, setup1, data);
    return exe;
  }

  // A fresh temporary directory for one run.
  std::string NewTemp(const std::string& name) {
    const std::string temp = dir / name;
    EXPECT_TRUE(::CreateDirectoryA(temp.c_str(), nullptr));
    return temp;
  }
};

TEST_F(Loader, UnpacksIntoANewFolderAndStartsTheProgramWithTheAgreedCommandLine) {
  const std::string selfExtractor = MakeSelfExtractor();
  const struct {
    const char* name;
    std::string exe;
    const char* arguments;
    std::string expectedTail;  // after the program; # for the loader's process identifier
    bool transfer = false;     // a transfer to disks, whose copy the loader removes
  } cases[] = {
      {"plain", plain + "\\setup.exe", "", " \"-s" + plain + "\" -c -w#"},
      {"plain ignores *TODISK", plain + "\\setup.exe", "*TODISK", " \"-s" + plain + "\" -c -w#"},
      {"self-extracting", selfExtractor, "", " \"-s" + dir / "sfx" + "\" \"-esetup.exe\" -c -w#"},
      {"self-extracting to disk", selfExtractor, "*todisk", " \"-s" + dir / "sfx" + "\" \"-esetup.exe\" -f", true},
      {"self-extracting, other argument", selfExtractor, "*TODISKS",
       " \"-s" + dir / "sfx" + "\" \"-esetup.exe\" -c -w# *TODISKS"},
      {"self-extracting, arguments passed on", selfExtractor, "-q \"-tC:\\My Dir\"  -lx.log",
       " \"-s" + dir / "sfx" + "\" \"-esetup.exe\" -c -w# -q \"-tC:\\My Dir\"  -lx.log"},
      {"to disk, the rest passed on", selfExtractor, "*TODISK -lx.log",
       " \"-s" + dir / "sfx" + "\" \"-esetup.exe\" -f -lx.log", true},
      {"plain, arguments passed on", plain + "\\setup.exe", "-q", " \"-s" + plain + "\" -c -w# -q"},
  };
  // All runs share one temporary directory: each must add a folder of its own.
  const std::string temp = NewTemp("temp");
  std::set<std::string> before;
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string probeOut = dir / ("probe" + std::to_string(run++) + ".txt");
    const Outcome outcome = RunLoader(c.exe, c.arguments, temp, probeOut);
    EXPECT_EQ(outcome.exitCode, 3010u) << "the installation program's exit code";
    EXPECT_TRUE(outcome.boxes.empty()) << outcome.boxes.front().text;
    ASSERT_TRUE(PollFor([&] { return os::FileExists(probeOut); }, 20000)) << "the program was not started";

    const std::string report = tvktest::ReadFile(probeOut);
    const std::size_t newline = report.find('\n');
    ASSERT_NE(newline, std::string::npos) << report;
    const std::string program = report.substr(0, newline), commandLine = report.substr(newline + 1);

    std::string tail = c.expectedTail;
    if (const std::size_t id = tail.find('#'); id != std::string::npos)
      tail.replace(id, 1, std::to_string(outcome.loaderId));
    const std::set<std::string> after = Folders(temp);
    if (c.transfer) {
      // A transfer never needs its copy again: setup.exe removed it before it ended.
      EXPECT_EQ(after, before);
      EXPECT_EQ(Lower(program).rfind(Lower(temp + "\\tvk"), 0), 0u) << program;
      EXPECT_EQ(commandLine, "\"" + program + "\"" + tail);
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    std::string folder;
    for (const std::string& name : after)
      if (!before.count(name)) folder = name;
    before = after;
    const std::string unpacked = temp + "\\" + folder;
    EXPECT_EQ(Lower(program), Lower(unpacked + "\\" + NameOf(kProbe)));
    EXPECT_EQ(commandLine, "\"" + program + "\"" + tail);
    // setup.1's entries, and the mark of a copy in use, which the ended run no longer holds.
    EXPECT_EQ(Files(unpacked), (std::set<std::string>{NameOf(kProbe), NameOf(data), TVK_RUNNING_MARK}));
    EXPECT_TRUE(::DeleteFileA((unpacked + "\\" TVK_RUNNING_MARK).c_str()));
    EXPECT_TRUE(tvktest::ReadFile(unpacked + "\\" + NameOf(kProbe)) == tvktest::ReadFile(kProbe));
    EXPECT_TRUE(tvktest::ReadFile(unpacked + "\\" + NameOf(data)) == tvktest::ReadFile(data));
  }
}

// The run that leaves its note has cleaned up: the loader removes the unpacked copy before it ends. (A run
// without the note keeps it, as every run of the table above but the transfers does.)
TEST_F(Loader, RemovesItsUnpackedCopyWhenTheRunLeavesTheNote) {
  const std::string selfExtractor = MakeSelfExtractor();
  for (const std::string& exe : {plain + "\\setup.exe", selfExtractor}) {
    SCOPED_TRACE(exe);
    const std::string temp = NewTemp(exe == selfExtractor ? "temp-sfx" : "temp-plain");
    const Outcome outcome = RunLoader(exe, "", temp, temp + "\\probe.txt",
                                      {std::string("TVK_LOADER_PROBE_NOTE=") + TVK_CLEANED_UP_NOTE});
    EXPECT_EQ(outcome.exitCode, 3010u);
    EXPECT_TRUE(os::FileExists(temp + "\\probe.txt")) << "the program was not started";
    EXPECT_EQ(Folders(temp), std::set<std::string>{});
  }
}

// Folders of any name and length, made and removed through the UTF-16 calls in the "\\?\" form (the kit's
// own calls, in the code page and within MAX_PATH, reach neither).
std::wstring LongForm(const std::wstring& path) { return L"\\\\?\\" + path; }

// Makes Path and the folders above it, below Base, which exists.
void MakeFolders(const std::wstring& base, const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', base.size() + 1);; at = path.find(L'\\', at + 1)) {
    const std::wstring folder = path.substr(0, at);
    ASSERT_TRUE(::CreateDirectoryW(LongForm(folder).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        << Utf8(folder);
    if (at == std::wstring::npos) return;
  }
}

std::set<std::wstring> Names(const std::wstring& folder, bool folders) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(LongForm(folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (bool(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == folders && name != L"." && name != L"..")
      names.insert(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// A folder removed with everything in it at the end of the test.
struct WideTree {
  std::wstring path;
  static void Remove(const std::wstring& path) {
    for (const std::wstring& name : Names(path, true)) Remove(path + L"\\" + name);
    for (const std::wstring& name : Names(path, false)) ::DeleteFileW(LongForm(path + L"\\" + name).c_str());
    ::RemoveDirectoryW(LongForm(path).c_str());
  }
  ~WideTree() { Remove(path); }
};

// The whole name of a path, of an existing file, that may be given in short names.
std::wstring LongName(const std::wstring& path) {
  std::wstring name(32768, L'\0');
  name.resize(::GetLongPathNameW(path.c_str(), name.data(), DWORD(name.size())));
  return name;
}

// The probe's report: its own path and its command line.
std::pair<std::wstring, std::wstring> ProbeReport(const std::string& probeOut) {
  const std::string report = tvktest::ReadFile(probeOut);
  std::wstring text(report.size(), L'\0');
  text.resize(std::size_t(
      ::MultiByteToWideChar(CP_UTF8, 0, report.data(), int(report.size()), text.data(), int(text.size()))));
  const std::size_t newline = text.find(L'\n');
  if (newline == std::wstring::npos) return {text, L""};
  return {text.substr(0, newline), text.substr(newline + 1)};
}

// A user whose profile folder (and so the temporary folder) has a name outside the system's code page, a
// distribution in such a folder, an argument naming one, and a temporary folder so deep that the copy
// lies past MAX_PATH: the program still runs from a new folder there (the deep one by its short name, as
// no program starts from a longer path), and gets the arguments whole.
TEST_F(Loader, HandlesNamesOutsideTheCodePageAndPathsPastMaxPath) {
  const std::wstring base = Wide(dir.Path()), root = base + L"\\wide";
  const WideTree tree{root};
  // Deep enough that the unpacked copy's folder (20 characters more) reaches the 248 a folder may have
  // without the long form, and its files MAX_PATH; not deeper, as the system gives no longer temporary folder.
  std::wstring deep = root + L"\\deep";
  while (deep.size() < 240) deep += L"\\" + std::wstring(std::min<std::size_t>(60, 239 - deep.size()), L'd');
  const struct {
    const char* name;
    std::wstring folder, temp, arguments;
    bool note;  // the run leaves its note, and the loader removes the copy
  } cases[] = {
      {"names outside the code page", root + L"\\Программы\\Łukasz李", root + L"\\Łukasz李\\Temp",
       L"\"-tC:\\Программы\\日本語 Quikpost\" -q", false},
      {"a temporary folder past MAX_PATH", root + L"\\plain", deep, L"-lx.log", true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string probeOut = dir / ("wideprobe" + std::to_string(run++) + ".txt");
    MakeFolders(base, c.folder);
    MakeFolders(base, c.temp);
    ASSERT_TRUE(::CopyFileW(Wide(kLoader).c_str(), LongForm(c.folder + L"\\setup.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(Wide(setup1).c_str(), LongForm(c.folder + L"\\setup.1").c_str(), FALSE));
    std::vector<std::wstring> note;
    if (c.note) note.push_back(L"TVK_LOADER_PROBE_NOTE=" + Wide(TVK_CLEANED_UP_NOTE));
    const Outcome outcome = RunLoader(c.folder + L"\\setup.exe", c.arguments, c.temp, Wide(probeOut), note);
    EXPECT_EQ(outcome.exitCode, 3010u);
    EXPECT_TRUE(outcome.boxes.empty()) << outcome.boxes.front().text;
    ASSERT_TRUE(os::FileExists(probeOut)) << "the program was not started";

    const auto [program, commandLine] = ProbeReport(probeOut);
    const std::size_t name = program.rfind(L'\\'), folder = program.rfind(L'\\', name - 1);
    EXPECT_EQ(LongName(program.substr(0, folder)), c.temp) << Utf8(program);
    EXPECT_EQ(commandLine, L"\"" + program + L"\" \"-s" + c.folder + L"\" -c -w" +
                               std::to_wstring(outcome.loaderId) + L" " + c.arguments);
    if (c.note) {
      EXPECT_EQ(Names(c.temp, true), std::set<std::wstring>{}) << "the copy was not removed";
    } else {
      EXPECT_EQ(Names(c.temp, true).size(), 1u);
      EXPECT_EQ(Names(LongName(program.substr(0, name)), false).count(Wide(NameOf(kProbe))), 1u);
    }
  }
}

// The Windows 95 family takes names in its code page alone: Wine reports Windows 98 to a program of the
// loader's name here. A name the code page holds goes through it both ways, and the program gets it as
// the user wrote it; a temporary folder outside it cannot be had at all there (the system's answer holds
// "?" in place of what the code page lacks), and ends in the loader's message. A run that took the NT
// family's calls instead would unpack there.
TEST_F(Loader, OnTheWindows95FamilyGoesThroughTheCodePage) {
  const std::wstring base = Wide(dir.Path()), root = base + L"\\w95";
  const WideTree tree{root};
  const std::wstring name = L"setup95.exe";
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + name;
  HKEY appKey = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &appKey, nullptr),
            ERROR_SUCCESS);
  const std::wstring version = L"win98";
  const struct KeyGone {
    std::wstring key;
    ~KeyGone() { ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()); }
  } keyGone{key};
  const LONG set = ::RegSetValueExW(appKey, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                                    DWORD((version.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(appKey);
  ASSERT_EQ(set, ERROR_SUCCESS);

  const struct {
    const char* name;
    std::wstring temp;
    bool runs;
  } cases[] = {
      {"in the code page", root + L"\\Tèmp", true},
      {"outside the code page", root + L"\\Łukasz李\\Temp", false},
  };
  const std::wstring folder = root + L"\\Müller";
  MakeFolders(base, folder);
  ASSERT_TRUE(::CopyFileW(Wide(kLoader).c_str(), (folder + L"\\" + name).c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(Wide(setup1).c_str(), (folder + L"\\setup.1").c_str(), FALSE));
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string probeOut = dir / ("probe95_" + std::to_string(run++) + ".txt");
    MakeFolders(base, c.temp);
    const std::wstring arguments = L"\"-tC:\\Café Quikpost\"";
    const Outcome outcome = RunLoader(folder + L"\\" + name, arguments, c.temp, Wide(probeOut));
    if (c.runs) {
      EXPECT_EQ(outcome.exitCode, 3010u);
      EXPECT_TRUE(outcome.boxes.empty()) << outcome.boxes.front().text;
      ASSERT_TRUE(os::FileExists(probeOut)) << "the program was not started";
      const auto [program, commandLine] = ProbeReport(probeOut);
      EXPECT_EQ(program.rfind(c.temp + L"\\tvk", 0), 0u) << Utf8(program);
      EXPECT_EQ(commandLine, L"\"" + program + L"\" \"-s" + folder + L"\" -c -w" +
                                 std::to_wstring(outcome.loaderId) + L" " + arguments);
      continue;
    }
    EXPECT_EQ(outcome.exitCode, 1603u);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].text.rfind("Cannot create a folder in ", 0), 0u) << outcome.boxes[0].text;
    EXPECT_EQ(Names(c.temp, true), std::set<std::wstring>{});
    EXPECT_FALSE(os::FileExists(probeOut)) << "the program was started";
  }
}

// One header of setup.1, changed in place through the format's own record.
void PatchHeader(std::string& archive, int index, const std::function<void(TFileHeaderRecord&)>& change) {
  std::size_t at = kArchivePrefixSize;
  TFileHeaderRecord record;
  for (int i = 0;; ++i) {
    ASSERT_LE(at + TFileHeaderRecord::kSize, archive.size());
    std::memcpy(record.Bytes(), archive.data() + at, TFileHeaderRecord::kSize);
    if (i == index) break;
    at = std::size_t(record.NextHeader());
  }
  change(record);
  std::memcpy(archive.data() + at, record.Bytes(), TFileHeaderRecord::kSize);
}

// A damage that changes one header.
std::function<void(std::string&)> Header(int index, std::function<void(TFileHeaderRecord&)> change) {
  return [=](std::string& archive) { PatchHeader(archive, index, change); };
}

void SetCount(std::string& archive, std::uint32_t count) {
  for (int i = 0; i < 4; ++i) archive[std::size_t(i)] = char(count >> (8 * i));
}

TEST_F(Loader, AMissingOrDamagedArchiveEndsInOneMessageAndLeavesNothing) {
  const std::string good = tvktest::ReadFile(setup1);
  const std::string probeName = NameOf(kProbe);
  // A whole archive whose first entry is no program.
  ASSERT_TRUE(::CreateDirectoryA((dir / "other").c_str(), nullptr));
  install->PresetupFiles().Clear();
  install->CreateSetupArchive(dir / "other", data);
  const std::string dataFirst = tvktest::ReadFile(dir / "other\\setup.1");
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;  // on the bytes of setup.1
    const char* says;
    const char* names = "setup.1";  // the file the message names, after the folder it is in
  } cases[] = {
      {"missing", nullptr, "Cannot find the installation archive"},
      {"garbage", [](std::string& a) { a = "PK\3"; }, "is damaged"},
      {"no entries", [](std::string& a) { a.resize(kArchivePrefixSize), SetCount(a, 0); },
       "holds no installation program"},
      {"count beyond the file", [](std::string& a) { SetCount(a, 1000); }, "is damaged"},
      {"cut short", [](std::string& a) { a.resize(a.size() - 1000); }, "is damaged"},
      {"next header outside the file", Header(0, [](auto& r) { r.SetNextHeader(0x7FFFFF00); }), "is damaged"},
      {"next header back to itself", Header(0, [](auto& r) { r.SetNextHeader(kArchivePrefixSize); }), "is damaged"},
      {"data before their header", Header(1, [](auto& r) { r.SetDataStart(0); }), "is damaged"},
      {"corrupt data of the second file",
       [](std::string& a) { std::for_each(a.end() - 5000, a.end() - 4000, [](char& c) { c = char(~c); }); },
       "is damaged at the file presetup.dat"},
      {"wrong check value of the second file", [](std::string& a) { a.back() = char(~a.back()); },
       "is damaged at the file presetup.dat"},
      {"wrong size of the second file", Header(1, [](auto& r) { r.SetOriginalSize(r.OriginalSize() - 1); }),
       "is damaged at the file presetup.dat"},
      {"name leading out", Header(1, [](auto& r) { r.SetSourceName("C:\\x\\.."); }),
       "holds a file with an unusable name: C:\\x\\.."},
      {"device name", Header(1, [](auto& r) { r.SetSourceName("x\\con.txt"); }), "holds a file with an unusable name"},
      {"the same name twice", Header(1, [&](auto& r) { r.SetSourceName("elsewhere\\" + probeName); }),
       "holds two files named"},
      {"first entry no program", [&](std::string& a) { a = dataFirst; }, "Cannot start", "presetup.dat"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / ("bad" + std::to_string(run));
    const std::string temp = NewTemp("temp" + std::to_string(run));
    ++run;
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileA(kLoader.c_str(), (folder + "\\setup.exe").c_str(), FALSE));
    if (c.damage) {
      std::string bytes = good;
      c.damage(bytes);
      tvktest::WriteFile(folder + "\\setup.1", bytes);
    }
    const Outcome outcome = RunLoader(folder + "\\setup.exe", "", temp, dir / "probe.txt");
    EXPECT_EQ(outcome.exitCode, 1603u);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    const tvkui::MessageBoxInfo& box = outcome.boxes[0];
    EXPECT_EQ(box.caption, "Setup");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_NE(box.text.find(c.says), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(std::string("\\") + c.names), std::string::npos) << box.text;
    if (c.names == std::string("setup.1")) {
      EXPECT_NE(box.text.find(folder + "\\setup.1"), std::string::npos);
    }
    EXPECT_EQ(box.text.find_first_of("\r\n"), std::string::npos) << box.text;
    EXPECT_TRUE(Folders(temp).empty()) << "a partly unpacked folder was left";
    EXPECT_TRUE(Files(temp).empty());
    EXPECT_FALSE(os::FileExists(dir / "probe.txt")) << "the program was started";
  }
}

// A record that is not a self-extractor's (a range beyond the file) leaves setup.exe a plain loader,
// which then needs setup.1 beside it.
TEST_F(Loader, AnInvalidExtractionRecordMakesAPlainLoader) {
  const std::string folder = dir / "record";
  const std::string exe = folder + "\\setup.exe";
  ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  std::string bytes = tvktest::ReadFile(kLoader) + tvktest::ReadFile(setup1);
  const TvkExtractionRecord beyond{0, std::int32_t(bytes.size() + 100), 0, 0};  // ends past the record
  unsigned char record[TVK_RECORD_SIZE];
  TvkWriteExtractionRecord(&beyond, record);
  tvktest::WriteFile(exe, bytes + std::string(reinterpret_cast<const char*>(record), sizeof record));

  const Outcome outcome = RunLoader(exe, "", NewTemp("temp"), dir / "probe.txt");
  EXPECT_EQ(outcome.exitCode, 1603u);
  ASSERT_EQ(outcome.boxes.size(), 1u);
  EXPECT_EQ(outcome.boxes[0].text, "Cannot find the installation archive " + folder + "\\setup.1");

  // Quiet, the same failure shows nothing.
  const Outcome quiet = RunLoader(exe, "\"-lC:\\a log.txt\" -Q", NewTemp("quiet"), dir / "probe.txt");
  EXPECT_EQ(quiet.exitCode, 1603u);
  EXPECT_TRUE(quiet.boxes.empty());
}

// A self-extractor signed the way signing tools sign (here osslsigncode: the certificate table after the
// record, aligned to 8 bytes) unpacks and starts as an unsigned one; changed after signing, in either
// archive or in the signature, it is refused before anything is unpacked.
TEST_F(Loader, ASignedSelfExtractorRunsAndOneChangedAfterSigningIsRefused) {
  const std::string unsignedExe = MakeSelfExtractor();
  tvktest::MakeTestCertificate(dir.Path());
  const std::string signedExe = dir / "signed.exe";
  std::string output;
  ASSERT_EQ(tvktest::RunOnHost("osslsigncode sign -pkcs12 '" + tvktest::HostPath(dir / "credentials.pfx") +
                                   "' -pass throw-away -h sha256 -in '" + tvktest::HostPath(unsignedExe) + "' -out '" +
                                   tvktest::HostPath(signedExe) + "'",
                               &output),
            0)
      << output;
  const std::string good = tvktest::ReadFile(signedExe);
  const TExtractionInfo info = ReadExtractionInfo(signedExe), before = ReadExtractionInfo(unsignedExe);
  EXPECT_EQ(std::make_pair(info.setupStart, info.filesEnd), std::make_pair(before.setupStart, before.filesEnd));
  ASSERT_GT(good.size(), std::size_t(info.filesEnd) + TVK_RECORD_SIZE + 100) << "no certificate table";

  const struct {
    const char* why;
    std::size_t changed;  // the byte changed, or none
    bool runs;
  } cases[] = {
      {"as signed", std::string::npos, true},
      {"a byte of setup.1 changed", std::size_t(info.setupStart + 300), false},
      {"a byte of the file after it changed", std::size_t(info.filesStart + 1000), false},
      {"a byte of the signature changed", good.size() - 40, false},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = dir / ("signed" + std::to_string(run));
    const std::string temp = NewTemp("signedtemp" + std::to_string(run));
    const std::string probeOut = dir / ("signedprobe" + std::to_string(run++) + ".txt");
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    std::string bytes = good;
    if (c.changed != std::string::npos) bytes[c.changed] = char(bytes[c.changed] ^ 0x20);
    tvktest::WriteFile(folder + "\\setup.exe", bytes);
    const Outcome outcome = RunLoader(folder + "\\setup.exe", "", temp, probeOut);
    if (c.runs) {
      EXPECT_EQ(outcome.exitCode, 3010u);
      EXPECT_TRUE(outcome.boxes.empty()) << outcome.boxes.front().text;
      EXPECT_TRUE(PollFor([&] { return os::FileExists(probeOut); }, 20000)) << "the program was not started";
      continue;
    }
    EXPECT_EQ(outcome.exitCode, 1603u);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].text, "The setup program " + folder + "\\setup.exe was changed after it was signed");
    EXPECT_TRUE(Folders(temp).empty()) << "something was unpacked";
    EXPECT_FALSE(os::FileExists(probeOut)) << "the program was started";
  }
}

// What Windows reads from setup.exe before it runs it: a manifest asking for administrator rights (the
// installation writes below HKEY_LOCAL_MACHINE and into Program Files) and a version resource naming the
// kit. The self-extractor, the loader with its archives appended, carries both too.
TEST_F(Loader, CarriesAnElevatingManifestAndItsVersion) {
  for (const std::string& exe : {kLoader, MakeSelfExtractor()}) {
    SCOPED_TRACE(exe);
    HMODULE module = ::LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC resource = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(resource, nullptr);
    const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(module, resource))),
                               ::SizeofResource(module, resource));
    ::FreeLibrary(module);
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
              std::string::npos)
        << manifest;

    DWORD handle = 0;
    std::string block(::GetFileVersionInfoSizeA(exe.c_str(), &handle), '\0');
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(::GetFileVersionInfoA(exe.c_str(), 0, DWORD(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length));
    ASSERT_GE(length, 4u);
    char table[16];
    std::snprintf(table, sizeof table, "%04X%04X", translation[0], translation[1]);
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"CompanyName", "Tavelock"},
                                      {"FileDescription", "Setup loader"},
                                      {"OriginalFilename", "setup.exe"}}) {
      char* text = nullptr;
      const std::string path = std::string("\\StringFileInfo\\") + table + "\\" + name;
      ASSERT_TRUE(::VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) << name;
      EXPECT_STREQ(text, value) << name;
    }
  }
}

}  // namespace

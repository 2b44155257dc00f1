// The program as its own build tool: setup.1, the loading program as setup.exe, files.1, the
// self-extractor with its extraction record, and the copy onto floppies.
#include <gtest/gtest.h>

#include "archive/routines_DigestList.h"
#include "archive/types_Distribution.h"
#include "classlib/Forms.h"
#include "install/cmp_TInstall.h"
#include "archive_test_data.h"
#include "net/cmp_TNetInstallLocation.h"
#include "os/os_digest.h"
#include "support/routines_API.h"
#include "support/routines_Registry.h"
#include "os/scope_exit.h"
#include "support/routines_Strings.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

constexpr char kKitKey[] = "\\SOFTWARE\\Tavelock\\Kit";

class InstallBuild : public tvktest::InstallFixture<> {
 protected:
  std::string loader;

  void SetUp() override {
    InstallFixture::SetUp();
    // The kit's loading program, in a kit directory of this test's own (test processes run side by side).
    CreateDirectoryPath(dir / "kit");
    loader = dir / "kit\\TavelockLoadProgram.exe";
    tvktest::WriteFile(loader, "MZ loading program");
    WriteRegString(rrLocalMachine, kKitKey, "Directory", dir / "kit");
    tvktest::WriteFile(dir / "dictsetup.exe", "MZ installation program");
    tvktest::WriteFile(dir / "readme.txt", "presetup");
    install->PresetupFiles().Add(dir / "readme.txt");
  }
  void TearDown() override {
    // A build shows nothing but what a test has looked at (and cleared).
    EXPECT_EQ(shown, std::vector<std::string>{});
    tvktest::RemoveRegTree(os::kLocalMachine, kKitKey + 1);
    InstallFixture::TearDown();
  }
  static std::vector<std::string> Entries(const std::string& archive) {
    TTvlkCompress engine(nullptr);
    engine.SetCompressedFile(archive);
    std::vector<std::string> names;
    for (int i = 0; i < engine.FileCount(); ++i) {
      TlzhFileStats stats;
      engine.GetFileStats(i, stats);
      names.push_back(ExtractFileName(stats.FileName));
    }
    return names;
  }
};

TEST_F(InstallBuild, SelfExtractorCarriesBothArchives) {
  tvktest::WriteFile(dir / "American.dct", "words");
  auto* file = new TInstallFile(&form);
  file->SetName("American");
  file->SetIncludeFromDir(dir.Path());
  file->SetFileName("American.dct");
  file->SetContainer(install);
  install->SetUseLoadingProgram(true);  // the archive is the running program's, as a real setup has it

  install->Build(dir / "dictsetup.exe", dir / "build", true);
  // The component's own settings are the build's to read, not to change.
  EXPECT_NE(dynamic_cast<TpsMainArchiveFile*>(install->ArchiveFileType()), nullptr);
  EXPECT_EQ(install->ArchiveFile(), "");
  // A distribution that downloads nothing still carries its (empty) digest list, which says so.
  EXPECT_EQ(Entries(dir / "build\\setup.1"), (std::vector<std::string>{"dictsetup.exe", "readme.txt", "digests.lst"}));
  EXPECT_EQ(Entries(dir / "build\\files.1"), (std::vector<std::string>{"American.dct"}));
  EXPECT_EQ(tvktest::ReadFile(dir / "build\\digests.lst"), "");

  const std::string exe = tvktest::ReadFile(dir / "build\\setup.exe");
  const std::string setup1 = tvktest::ReadFile(dir / "build\\setup.1");
  const std::string files1 = tvktest::ReadFile(dir / "build\\files.1");
  const std::string program = "MZ loading program";
  ASSERT_EQ(exe.size(), program.size() + setup1.size() + files1.size() + TVK_RECORD_SIZE);
  EXPECT_EQ(exe.substr(0, program.size()), program);
  EXPECT_EQ(exe.substr(exe.size() - TVK_RECORD_SIZE, 15), std::string("\x0eSELFEXTRACTING", 15));
  const TExtractionInfo info = ReadExtractionInfo(dir / "build\\setup.exe");
  EXPECT_EQ(info.setupStart, std::int32_t(program.size()));
  EXPECT_EQ(exe.substr(std::size_t(info.setupStart), std::size_t(info.setupEnd - info.setupStart + 1)), setup1);
  EXPECT_EQ(exe.substr(std::size_t(info.filesStart), std::size_t(info.filesEnd - info.filesStart + 1)), files1);
#ifdef TVKARC_PATH
  // The command-line tool finds both archives inside the self-extractor by their offsets.
  for (const auto& [offset, name] : {std::pair{info.setupStart, "dictsetup.exe"}, std::pair{info.filesStart, "American.dct"}}) {
    const std::string listing = tvktest::CommandOutput(std::string(TVKARC_PATH) + " list --offset " +
                                                       std::to_string(offset) + " '" + dir / "build\\setup.exe" + "'");
    EXPECT_NE(listing.find(name), std::string::npos) << offset << ": " << listing;
  }
#endif

  // Onto floppies, from the self-extractor: the loading program, setup.1 and files.1.
  install->ParseCommandLine({"-s" + (dir / "build"), "-esetup.exe", "-f"});
  os::CreateDirectory(dir / "floppy");
  install->TransferToFloppies(dir / "floppy");
  EXPECT_EQ(tvktest::ReadFile(dir / "floppy\\setup.exe"), program);
  EXPECT_EQ(tvktest::ReadFile(dir / "floppy\\setup.1"), setup1);
  EXPECT_EQ(Entries(dir / "floppy\\files.1"), (std::vector<std::string>{"American.dct"}));
}

// A signed self-extractor copied onto floppies: the loading program there names no certificate table,
// for the table stayed behind with the archives.
TEST_F(InstallBuild, FloppyCopyOfASignedSelfExtractorNamesNoTable) {
  // A loading program with a PE32 header: the security directory entry is the fifth of the directories.
  std::string image(1024, '\0');
  const auto put = [](std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char(value >> (8 * i));
  };
  const std::size_t pe = 0x80, entry = pe + 24 + 96 + 4 * 8;
  image[0] = 'M';
  image[1] = 'Z';
  put(image, 0x3C, pe);
  put(image, pe, 0x4550);
  image[pe + 24] = 0x0B;
  image[pe + 25] = 0x01;
  put(image, pe + 24 + 92, 16);
  tvktest::WriteFile(loader, image);
  tvktest::WriteFile(dir / "American.dct", "words");
  AddSource(dir / "American.dct");
  install->SetUseLoadingProgram(true);  // the archive is the running program's
  install->Build(dir / "dictsetup.exe", dir / "build", true);
  // Signed as a signing tool does it: the table after the record, 8-aligned, named in the header.
  std::string exe = tvktest::ReadFile(dir / "build\\setup.exe");
  exe.resize((exe.size() + 7) / 8 * 8, '\0');
  put(exe, entry, std::uint32_t(exe.size()));
  put(exe, entry + 4, 16);
  exe += std::string(16, 'T');
  tvktest::WriteFile(dir / "build\\setup.exe", exe);

  install->ParseCommandLine({"-s" + (dir / "build"), "-esetup.exe", "-f"});
  os::CreateDirectory(dir / "floppy");
  install->TransferToFloppies(dir / "floppy");
  const std::string copied = tvktest::ReadFile(dir / "floppy\\setup.exe");
  ASSERT_EQ(copied.size(), image.size());
  EXPECT_EQ(copied, image);  // the entry is empty again, and nothing else changed
}

// The hourglass shows while the distribution goes onto disks, the normal pointer while the person at the
// drive is asked for the next one and after the transfer, however the prompt is answered.
TEST_F(InstallBuild, FloppyTransferShowsTheHourglassButNotAtTheDiskPrompt) {
  tvktest::WriteFile(dir / "American.dct", archivetest::RandomBytes(150000));
  AddSource(dir / "American.dct");
  install->SetUseLoadingProgram(true);
  install->Build(dir / "dictsetup.exe", dir / "build", true);
  install->ParseCommandLine({"-s" + (dir / "build"), "-esetup.exe", "-f"});
  archivetest::TSmallDiskEngine disks;
  disks.Capacity = [](int) { return std::int64_t(64 * 1024); };
  TTvlkCompress* const shared = SharedArchiveEngine;
  SharedArchiveEngine = &disks;
  const ScopeExit back([&] { SharedArchiveEngine = shared; });
  os::CreateDirectory(dir / "floppy");
  for (const int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer == IDOK ? "OK at each prompt" : "Cancel at the first prompt");
    std::vector<TCursor> copying, prompted;
    install->OnTransferStatus = [&](TTvlkCompress*, const TlzhFileStats&) { copying.push_back(Screen->Cursor()); };
    Application->OnMessageBox = [&](const std::string& text, const std::string&, unsigned) {
      if (text.rfind("Please insert disk", 0) == 0) prompted.push_back(Screen->Cursor());
      return answer;
    };
    install->TransferToFloppies(dir / "floppy");
    EXPECT_EQ(prompted, (std::vector<TCursor>(answer == IDOK ? 2 : 1, crDefault)));
    ASSERT_FALSE(copying.empty());
    EXPECT_EQ(copying, std::vector<TCursor>(copying.size(), crHourGlass));
    EXPECT_EQ(Screen->Cursor(), crDefault);
  }
}

TEST_F(InstallBuild, WithoutInstallFilesTheRecordHasNoFilesArchive) {
  install->Build(dir / "dictsetup.exe", dir / "build", true);
  EXPECT_FALSE(os::FileExists(dir / "build\\files.1"));
  const TExtractionInfo info = ReadExtractionInfo(dir / "build\\setup.exe");
  EXPECT_EQ(info.filesStart, 0);
  EXPECT_EQ(info.filesEnd, 0);
}

TEST_F(InstallBuild, ExtractionRecordIsCheckedBeforeUse) {
  install->Build(dir / "dictsetup.exe", dir / "build", true);
  const std::string good = tvktest::ReadFile(dir / "build\\setup.exe");
  auto patched = [&](std::size_t fromEnd, const std::string& bytes) {
    std::string copy = good;
    copy.replace(copy.size() - fromEnd, bytes.size(), bytes);
    tvktest::WriteFile(dir / "bad.exe", copy);
    return dir / "bad.exe";
  };
  const std::int32_t beyond = std::int32_t(good.size());
  const struct {
    const char* why;
    std::size_t fromEnd;
    std::string bytes;
  } cases[] = {
      {"length byte", TVK_RECORD_SIZE, "\x0d"},
      {"text", TVK_RECORD_SIZE - 1, "SELFEXTRACTINX"},
      {"setup.1 past the record", TVK_RECORD_SIZE - TVK_RECORD_SETUP_END, std::string(reinterpret_cast<const char*>(&beyond), 4)},
      {"files.1 half given", TVK_RECORD_SIZE - TVK_RECORD_FILES_START, std::string("\x01\0\0\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_THROW(ReadExtractionInfo(patched(c.fromEnd, c.bytes)), IEInstall);
  }
  tvktest::WriteFile(dir / "short.exe", "tiny");
  EXPECT_THROW(ReadExtractionInfo(dir / "short.exe"), IEInstall);
}

#ifndef _WIN32
// Natively the batch cannot start, so the test can look at it without it removing anything.
TEST_F(InstallBuild, CleanupBatchQuotesAndKeepsForeignFolders) {
  install->ParseCommandLine({"-s" + dir.Path(), "-c"});
  install->Cleanup();
  TStringList lines;
  const std::string batch = install->CleanupBatch();
  ASSERT_FALSE(batch.empty());
  lines.LoadFromFile(batch);
  // The program is erased (once it has ended), its folder stays, since it is not in the temporary
  // directory, and the batch erases itself last.
  EXPECT_NE(lines.IndexOf("ERASE \"" + os::ModuleFileName() + "\" >NUL 2>&1"), -1) << lines.Text();
  for (int i = 0; i < lines.Count(); ++i) {
    EXPECT_NE(lines.Strings(i).rfind("RMDIR", 0), 0u) << lines.Strings(i);
    EXPECT_NE(lines.Strings(i).rfind("DELTREE", 0), 0u) << lines.Strings(i);
  }
  // Names below the batch's own folder (Temp, which may be named in any script) are written from it.
  EXPECT_EQ(lines.Strings(lines.Count() - 1), "ERASE \"%~dp0" + ExtractFileName(batch) + "\"");
  os::DeleteFile(batch);
}
#endif

// A loading program that waits removes the copy itself: the run only leaves it a note, and only when it
// cleans up at all and the loader still runs (here the test stands in for it).
TEST_F(InstallBuild, CleanupForAWaitingLoaderLeavesANoteInsteadOfABatch) {
  const std::string note = ExtractFilePath(os::ModuleFileName()) + TVK_CLEANED_UP_NOTE;
  install->ParseCommandLine({"-s" + dir.Path(), "-c", "-w" + std::to_string(os::CurrentProcessId())});
  install->OnBeforeCleanup = [](TCustomInstall*, bool& go) { go = false; };
  install->Cleanup();
  EXPECT_FALSE(os::FileExists(note));
  install->OnBeforeCleanup = nullptr;
  install->Cleanup();
  EXPECT_TRUE(os::FileExists(note));
  EXPECT_TRUE(os::DeleteFile(note));
  EXPECT_EQ(install->CleanupBatch(), "");
#ifndef _WIN32
  // A loader that is gone removes nothing: the batch does the work (natively it is never started).
  for (const char* gone : {"-w0", "-w", "-w12x"}) {
    install->ParseCommandLine({"-s" + dir.Path(), "-c", gone});
    install->Cleanup();
    EXPECT_FALSE(os::FileExists(note)) << gone;
    EXPECT_NE(install->CleanupBatch(), "") << gone;
    os::DeleteFile(install->CleanupBatch());
  }
#endif
}

TEST_F(InstallBuild, Failures) {
  const struct {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { install->CreateSetupArchive(dir / "build", " "); }, "Cannot create setup file. Executable is blank"},
      {[&] { install->CreateSetupArchive(dir / "build", dir / "none.exe"); },
       "TInstall: Cannot find the executable file " + (dir / "none.exe")},
      {[&] {
         install->SetUseLoadingProgram(false);
         install->Build(dir / "dictsetup.exe", dir / "build", true);
       },
       "Cannot build a stand alone executable if the UseLoadingProgram property of the TInstall is set to False"},
      {[&] {
         install->SetUseLoadingProgram(true);
         os::DeleteFile(loader);
         install->Build(dir / "dictsetup.exe", dir / "build", true);
       },
       "The loader program " + loader + " was not found"},
      {[&] { ReadExtractionInfo(dir / "readme.txt"); },
       "Could not read the extraction info from the archive file " + (dir / "readme.txt") +
           " when trying to find the correct offset into the self extracting file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const IEInstall& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }

  // Without -e there is nothing to copy onto floppies; the mode shows why and ends.
  ASSERT_EQ(shown, std::vector<std::string>{});
  install->ParseCommandLine({});
  install->TransferToFloppies(dir / "floppy");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Sorry... You can only transfer", 0), 0u);
  shown.clear();
}

// A web build lists each file by its component name in 39 characters: a longer name is refused, not cut.
TEST_F(InstallBuild, WebBuildRefusesANameTheFileListCannotHold) {
  auto* location = new TNetInstallLocation(&form);
  location->LoginInformation().Hostname = "example.com";
  install->SetNetLocation(location);
  install->SetDesigning(true, false);
  install->SetDistributeType(dtWeb);
  install->SetDesigning(false, false);
  tvktest::WriteFile(dir / "words.txt", "words");
  auto* file = new TInstallFile(&form);
  file->SetName(std::string(40, 'N'));
  file->SetIncludeFromDir(dir.Path());
  file->SetFileName("words.txt");
  file->SetContainer(install);
  try {
    install->Build(dir / "dictsetup.exe", dir / "inst", false);
    FAIL() << "built";
  } catch (const IEInstall& e) {
    EXPECT_NE(std::string(e.what()).find(std::string(40, 'N')), std::string::npos) << e.what();
  }
  file->SetName(std::string(39, 'N'));
  install->Build(dir / "dictsetup.exe", dir / "inst", false);
  EXPECT_TRUE(os::FileExists(dir / "inst\\example.com\\HTTP Root directory\\filelist.lst"));
}

// Every file a web build leaves for a server (the file list, the component's archive, the archive of a
// file with a location of its own) is in the digest list by its path below the mirror folder, with its
// size and SHA-256; the list also travels in setup.1. A second build replaces it.
TEST_F(InstallBuild, AWebBuildRecordsTheDigestOfEveryFileItLeavesForTheServer) {
  auto* location = new TNetInstallLocation(&form);
  location->LoginInformation().Hostname = "example.com";
  auto* own = new TNetInstallLocation(&form);
  own->LoginInformation().Hostname = "files.example.org";
  own->LoginInformation().Protocol = ipFTP;
  own->LoginInformation().Directory = "\\pub";
  install->SetNetLocation(location);
  install->SetDesigning(true, false);
  install->SetDistributeType(dtWeb);
  install->SetDesigning(false, false);
  for (const char* name : {"Words", "Extra"}) {
    tvktest::WriteFile(dir / (std::string(name) + ".txt"), std::string(5000, name[0]));
    auto* file = new TInstallFile(&form);
    file->SetName(name);
    file->SetIncludeFromDir(dir.Path());
    file->SetFileName(std::string(name) + ".txt");
    file->SetContainer(install);
    if (name[0] == 'E') file->SetNetLocation(own);
  }
  for (int build = 0; build < 2; ++build) {
    if (build == 1) tvktest::WriteFile(dir / "Words.txt", "changed");
    install->Build(dir / "dictsetup.exe", dir / "inst", false);
    const std::optional<TDigestList> list = TDigestList::Parse(tvktest::ReadFile(dir / "inst\\digests.lst"));
    ASSERT_TRUE(list.has_value());
    const std::string server = "example.com\\HTTP Root directory\\";
    const std::vector<std::string> files = {server + "filelist.lst", server + install->Name() + ".1",
                                            "files.example.org\\pub\\Extra.1"};
    ASSERT_EQ(list->Entries().size(), files.size());
    for (const std::string& file : files) {
      const TDigestEntry* entry = list->Find(file);
      ASSERT_NE(entry, nullptr) << file;
      EXPECT_EQ(std::optional<std::int64_t>(entry->size), os::FileSize(dir / ("inst\\" + file))) << file;
      EXPECT_EQ(std::optional<os::Sha256Digest>(entry->digest), os::FileSha256(dir / ("inst\\" + file))) << file;
    }
    EXPECT_EQ(Entries(dir / "inst\\setup.1"), (std::vector<std::string>{"dictsetup.exe", "readme.txt", "digests.lst"}));
  }
}

}  // namespace

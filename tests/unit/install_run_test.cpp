// The installation run and its install record: finding the record again, the Unfinished list, the
// RunOnce entry, the continuation after a restart and the endings of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "classlib/Forms.h"
#include "classlib/Registry.h"
#include "install/cmp_TInstall.h"
#include "support/routines_API.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

constexpr char kRecords[] = "SOFTWARE\\Tavelock\\Install";
constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

class InstallRun : public tvktest::InstallFixture<> {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    tvktest::RemoveRegTree(os::kLocalMachine, kRecords);
    install->ParseCommandLine({"-s" + dir.Path()});
    install->SetArchiveFile(dir / "files.1");
    install->SetRunAutomatic(false);
  }
  void TearDown() override {
    InstallRecordKey.clear();
    tvktest::RemoveRegTree(os::kLocalMachine, kRecords);
    os::RegDeleteKey(os::kLocalMachine, "SOFTWARE\\Tavelock");
    os::RegKey runOnce = os::RegKey::Open(os::kLocalMachine, kRunOnce, os::RegAccess::All);
    for (const char* name : {"TavelockUnfinished", "TavelockUnfinished1"}) runOnce.DeleteValue(name);
    InstallFixture::TearDown();
  }
  void Build(const std::string& contents) {
    tvktest::WriteFile(dir / "American.dct", contents);
    AddSource(dir / "American.dct");
    InstallFixture::Build();
  }
  static bool KeyExists(const std::string& path) {
    return os::RegKey::Open(os::kLocalMachine, path, os::RegAccess::Read).IsValid();
  }
};

TEST_F(InstallRun, RecordsAreFoundByTheProgramsDateAndSize) {
  os::RegKey::Create(os::kLocalMachine, std::string(kRecords) + "\\Install0");
  os::RegKey::Create(os::kLocalMachine, std::string(kRecords) + "\\INSTALL2");
  const std::string key = install->OpenInstallRecord(true);
  EXPECT_EQ(key, "\\SOFTWARE\\Tavelock\\Install\\Install1");
  EXPECT_EQ(install->OpenInstallRecord(false), key);  // the same program file matches again

  // A record whose date is off by 1e-6 days is another program's.
  TRegistry registry;
  registry.SetRootKey(os::kLocalMachine);
  ASSERT_TRUE(registry.OpenKey(key, false));
  registry.WriteDateTime("CreationDate", registry.ReadDateTime("CreationDate") + 1e-6);
  registry.CloseKey();
  EXPECT_EQ(install->OpenInstallRecord(false), "");
  EXPECT_EQ(install->OpenInstallRecord(true), "\\SOFTWARE\\Tavelock\\Install\\Install3");

  // Without Path a record is passed over even when date and size match.
  ASSERT_TRUE(registry.OpenKey("\\SOFTWARE\\Tavelock\\Install\\Install3", false));
  registry.DeleteValue("Path");
  registry.CloseKey();
  EXPECT_EQ(install->OpenInstallRecord(false), "");
}

TEST_F(InstallRun, RemovingTheLastRecordRemovesItsParents) {
  InstallRecordKey = install->OpenInstallRecord(true);
  tvktest::WriteFile(dir / "downloaded.1", "x");
  WriteRegString(rrLocalMachine, InstallRecordKey + "\\Files", "LocalFile", dir / "downloaded.1");
  install->AddUnfinished("American", 0);
  install->RemoveInstallRecord();
  EXPECT_FALSE(os::FileExists(dir / "downloaded.1"));
  EXPECT_FALSE(KeyExists(kRecords));
  EXPECT_FALSE(KeyExists("SOFTWARE\\Tavelock"));
}

TEST_F(InstallRun, UnfinishedListAndRunOnce) {
  EXPECT_THROW(install->AddUnfinished("x", 0), IEInstall);  // no record yet
  InstallRecordKey = install->OpenInstallRecord(true);
  install->AddUnfinished("American", 0);
  install->AddUnfinished(dir / "swap.bat", 1);
  TStringList entries;
  install->ReadUnfinishedList(entries);
  EXPECT_EQ(entries.Text(), "American;0\r\n" + (dir / "swap.bat") + ";1\r\n");

  install->ParseCommandLine({"-s" + dir.Path(), "-c"});
  install->RegisterRunOnce();
  install->RegisterRunOnce();  // the same continuation again: nothing new
  os::RegKey runOnce = os::RegKey::Open(os::kLocalMachine, kRunOnce, os::RegAccess::Read);
  auto first = runOnce.Query("TavelockUnfinished");
  ASSERT_TRUE(first);
  EXPECT_FALSE(runOnce.Query("TavelockUnfinished1").has_value());
  install->ParseCommandLine({"-s" + dir.Path()});
  install->RegisterRunOnce();  // another one in the same boot cycle gets a number
  EXPECT_TRUE(runOnce.Query("TavelockUnfinished1").has_value());
  // The program path and each switch argument are quoted apart.
  const std::string expected =
      "\"" + os::ModuleFileName() + "\" -r \"-s" + WithoutTrailingBackslash(dir.Path()) + "\" -c";
  EXPECT_EQ(std::string(first->data.c_str()), expected);
}

TEST_F(InstallRun, ContinuationAfterRestart) {
  InstallRecordKey = install->OpenInstallRecord(true);
  tvktest::WriteFile(dir / "swap.bat", "x");
  tvktest::WriteFile(dir / "a;b.bat", "x");
  install->AddUnfinished(dir / "swap.bat", 1);
  install->AddUnfinished(dir / "a;b.bat", 1);  // the kind follows the last ";"
  install->ContinueAfterReboot();
  EXPECT_FALSE(os::FileExists(dir / "swap.bat"));
  EXPECT_FALSE(os::FileExists(dir / "a;b.bat"));
  EXPECT_FALSE(KeyExists(kRecords));  // ended like a normal run

  InstallRecordKey = install->OpenInstallRecord(true);
  WriteRegString(rrLocalMachine, InstallRecordKey + "\\Unfinished", "American", "zero");
  try {
    install->ContinueAfterReboot();
    FAIL();
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(), "There is an invalid entry for the unfinished install list American;zero");
  }
}

// The continuation finishes nothing when the restart did not put a new file in place: the run fails
// naming the file, both files and the whole record stay, and the next run finishes the job.
TEST_F(InstallRun, ContinuationChecksThatTheRestartReplacedEachFile) {
  Build("new words");
  const std::string dest = dir / "dest\\American.dct";
  const std::string temp = dir / "dest\\American.1";
  const struct {
    const char* why;
    bool moved;              // the restart moved the new file over the old one
    const char* putBack;     // what another program put in its place afterwards
    bool finished;
    bool digestless = false;  // a record written before the new file's SHA-256 was kept: size and date
  } rows[] = {
      {"replaced", true, nullptr, true},
      {"not moved", false, nullptr, false},
      {"moved, then the old file put back", true, "old words!", false},
      {"moved, then another file of the same size and date put there", true, "new WORDS", false},
      {"replaced, by a record without the digest", true, nullptr, true, true},
      {"not moved, by a record without the digest", false, nullptr, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    InstallRecordKey = install->OpenInstallRecord(true);
    os::CreateDirectory(dir / "dest");
    tvktest::WriteFile(dest, "old words!");
    tvktest::WriteFile(temp, "new words");
    install->AddPendingReplacement(temp, dest);
    if (row.digestless) {
      const std::string replacements = InstallRecordKey + "\\Replacements";
      const std::string value = ReadRegString(rrLocalMachine, replacements, temp, "");
      const std::size_t digest = value.find('|', value.find('|') + 1) + 1;
      ASSERT_EQ(value.find('|', digest), digest + 64) << value;
      WriteRegString(rrLocalMachine, replacements, temp, value.substr(0, digest) + value.substr(digest + 65));
    }
    install->AddUnfinished("American", 0);
    if (row.moved) {
      ASSERT_TRUE(os::MoveFileReplacing(temp, dest));
    }
    if (row.putBack != nullptr) tvktest::WriteFile(dest, row.putBack);
    const std::string destBefore = tvktest::ReadFile(dest);
    try {
      install->ContinueAfterReboot();
      EXPECT_TRUE(row.finished);
    } catch (const IEInstall& e) {
      EXPECT_FALSE(row.finished) << e.Message();
      EXPECT_EQ(e.Message(), "The restart did not replace " + dest + " with the new file " + temp +
                                 ". Start the installation again to finish it.");
    }
    EXPECT_EQ(KeyExists(InstallRecordKey.substr(1) + "\\Unfinished"), !row.finished);
    if (row.finished) continue;
    EXPECT_EQ(tvktest::ReadFile(dest), destBefore);
    EXPECT_EQ(os::FileExists(temp), !row.moved);
    install->Install();
    EXPECT_EQ(tvktest::ReadFile(dest), "new words");
    EXPECT_FALSE(os::FileExists(temp)) << "the file the earlier run left goes";
    EXPECT_FALSE(KeyExists(kRecords));
  }
}

// A run removes the loading program's copies in the temporary directory whose runs have ended (their
// mark can be deleted), and nothing else there. (An empty one without a mark goes once it is ten seconds
// old; the kill table of the end-to-end tests shows that.)
TEST_F(InstallRun, RemovesTheCopiesOfEndedRuns) {
  const std::string temp = os::TempPath().value();
  const struct {
    const char* name;
    std::vector<const char*> files;
    bool held;  // its program still runs
    bool removed;
  } rows[] = {
      {"tvk0123456789abcdef", {"dictsetup.exe", "running.tvk"}, false, true},
      {"TVK0123456789ABCDE0", {"running.tvk"}, false, true},
      {"tvk0123456789abcde1", {"dictsetup.exe", "running.tvk"}, true, false},
      {"tvk0123456789abcde2", {"dictsetup.exe", "running.tvk", "restart.tvk"}, false, false},
      {"tvk0123456789abcde3", {"dictsetup.exe"}, false, false},
      {"tvk0123456789abcde5", {}, false, false},  // just made: its loading program may be making its mark
      {"tvk0123456789abcdeg", {"running.tvk"}, false, false},
      {"tvk0123456789abcde", {"running.tvk"}, false, false},
      {"tvkx0123456789abcde4", {"running.tvk"}, false, false},
  };
  std::vector<os::File> holds;
  for (const auto& row : rows) {
    os::CreateDirectory(temp + row.name);
    for (const char* file : row.files) tvktest::WriteFile(temp + row.name + "\\" + file, "x");
    if (row.held)
      holds.push_back(os::File::Open(temp + row.name + "\\running.tvk", os::Access::Write, os::Share::Exclusive,
                                     os::Disposition::OpenExisting));
  }
  install->ParseCommandLine({"-q"});
  install->SettleUnpackedCopies();
  holds.clear();
  for (const auto& row : rows) {
    EXPECT_EQ(os::DirectoryExists(temp + row.name), !row.removed) << row.name;
    tvktest::RemoveTree(temp + row.name);
  }
}

TEST_F(InstallRun, NormalRunRemovesItsRecord) {
  Build("words");
  std::vector<std::string> events;
  install->OnAfterInitialized = [&](TObject*) { events.push_back("initialized"); };
  install->OnAfterNotifyGoodInstall = [&](TObject*) { events.push_back("good"); };
  install->Install();
  EXPECT_EQ(tvktest::ReadFile(dir / "dest\\American.dct"), "words");
  EXPECT_EQ(events, (std::vector<std::string>{"initialized", "good"}));
  EXPECT_FALSE(KeyExists(kRecords));
  EXPECT_FALSE(install->Installing());
}

// Files named in any script keep their names from the build to the install, whatever the code page of
// either system.
TEST_F(InstallRun, NamesInAnyScriptFromTheBuildToTheInstall) {
  const std::vector<std::string> names = {"R\u00E9sum\u00E9.txt", "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC.txt",
                                          "\u65E5\u672C\u8A9E.txt"};
  CreateDirectoryPath(dir / "files");
  for (const std::string& name : names) {
    tvktest::WriteFile(dir / ("files\\" + name), name);
    AddSource(dir / ("files\\" + name));
  }
  InstallFixture::Build();
  install->Install();
  for (const std::string& name : names) EXPECT_EQ(tvktest::ReadFile(Dest(name)), name);
}

TEST_F(InstallRun, FailedRegistrationIsRetriedOnceAtTheEnd) {
  Build("words");
  auto* file = install->Comp<TCustomInstallFile>(0);
  file->SetActiveX(true);  // a plain text file: its registration fails
  file->SetFileType(iftNormal);
  file->SetUpdateDLLCounter(false);
  file->SetDestDirType(nullptr);
  file->SetDestDir(dir / "dest");
  int tries = 0;
  file->OnAfterInstall = [&](TCustomInstallFile*) { ++tries; };
  try {
    install->Install();
    FAIL() << "the retry must end the run";
  } catch (const IECustomInstallFile& e) {
    EXPECT_NE(e.Message().find("Could not register the ActiveX component"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(tries, 1);  // installed once; the registration was deferred, then retried
  EXPECT_EQ(DeferredRegistrations().IndexOf(file), 0);
  EXPECT_FALSE(os::FileExists(dir / "dest\\American.dct"));  // the failed run is undone
  RaiseRegistrationErrors = true;
  DeferredRegistrations().Remove(file);
}

TEST_F(InstallRun, CancelledRebootKeepsRecordAndRunOnce) {
  Build("words");
  install->SetReboot(true);
  bool good = false;
  install->OnBeforeReboot = [](TCustomInstall*, bool& go) { go = false; };
  install->OnAfterNotifyGoodInstall = [&](TObject*) { good = true; };
  install->Install();
  EXPECT_FALSE(good);
  EXPECT_TRUE(KeyExists(InstallRecordKey.substr(1)));
  EXPECT_TRUE(os::RegKey::Open(os::kLocalMachine, kRunOnce, os::RegAccess::Read).Query("TavelockUnfinished"));
}

TEST_F(InstallRun, FailuresEndTheRun) {
  Build("words");
  // A user abort removes the record; any other failure keeps it.
  install->OnAfterInitialized = [](TObject*) { throw EAIUserAbort(); };
  try {
    install->Install();
  } catch (const EAIUserAbort& e) {
    install->HandleException(install, e);
  }
  EXPECT_FALSE(KeyExists(kRecords));
  EXPECT_FALSE(install->Installing());
  EXPECT_TRUE(shown.empty());  // an abort is not shown

  install->OnAfterInitialized = [](TObject*) { throw IEInstall("broken"); };
  bool bad = false;
  install->OnAfterNotifyBadInstall = [&](TObject*) { bad = true; };
  try {
    install->Install();
  } catch (const IEInstall& e) {
    install->HandleException(install, e);
  }
  EXPECT_TRUE(bad);
  EXPECT_EQ(shown, std::vector<std::string>{"broken."});  // shown the standard way
  EXPECT_TRUE(KeyExists(kRecords));

  // Without -s the run refuses to start.
  install->ParseCommandLine({});
  EXPECT_THROW(install->Install(), IEInstall);
}

// A run that fails, or that the user cancels, after it has replaced one file and written another in a
// new folder, and registered the product, leaves the machine as it found it.
TEST_F(InstallRun, AFailedOrCancelledRunIsUndone) {
  CreateDirectoryPath(dir / "files");
  CreateDirectoryPath(dir / "dest");
  tvktest::WriteFile(dir / "files\\American.dct", "new words");
  tvktest::WriteFile(dir / "files\\Extra.dct", "more words");
  AddSource(dir / "files\\American.dct");
  TInstallFile* extra = AddSource(dir / "files\\Extra.dct");
  extra->SetDestDirType(nullptr);
  extra->SetDestDir(dir / "dest\\new\\folder");
  InstallFixture::Build();
  struct Row {
    const char* why;
    std::function<void()> fail;
  };
  const Row rows[] = {{"a failure", [] { throw IEInstall("broken"); }}, {"the user's cancel", [] { throw EAIUserAbort(); }}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    tvktest::WriteFile(Dest("American.dct"), "old words");
    install->OnAfterInitialized = nullptr;
    install->OnAfterInstallObjects = [&](TObject*, bool) { row.fail(); };
    EXPECT_ANY_THROW(install->Install());
    EXPECT_EQ(tvktest::ReadFile(Dest("American.dct")), "old words");
    EXPECT_FALSE(os::FileExists(Dest("American.dct.tvkold")));
    EXPECT_FALSE(os::DirectoryExists(Dest("new")));
    EXPECT_FALSE(KeyExists(UninstallKey()));
    EXPECT_FALSE(TInstallJournal(product).Exists());
  }
  // Through to the end, the run keeps what it did, and no old file nor journal stays.
  install->OnAfterInstallObjects = nullptr;
  install->Install();
  EXPECT_EQ(tvktest::ReadFile(Dest("American.dct")), "new words");
  EXPECT_EQ(tvktest::ReadFile(Dest("new\\folder\\Extra.dct")), "more words");
  EXPECT_FALSE(os::FileExists(Dest("American.dct.tvkold")));
  EXPECT_TRUE(KeyExists(UninstallKey()));
  EXPECT_FALSE(TInstallJournal(product).Exists());
}

// The progress window's Cancel: the extraction under way ends as the user's abort, unless OnUserAbort
// refuses.
TEST_F(InstallRun, UserAbortEndsTheExtractionAsTheUsersAbort) {
  std::string words;
  for (int i = 0; words.size() < 1000000; ++i) words += "word" + std::to_string(i * 7919 % 100003) + "\r\n";
  Build(words);
  int reports = 0;
  install->OnStatus = [&](TCustomInstallFile*, int, int) {
    if (++reports == 1) {
      EXPECT_TRUE(install->UserAbort());
    }
  };
  try {
    install->Install();
    FAIL() << "the run must end as aborted";
  } catch (const EAIUserAbort& e) {
    EXPECT_EQ(ExitCodeOf(e), kExitCancelled);
  }
  EXPECT_TRUE(install->UserAbortRequested());
  EXPECT_FALSE(os::FileExists(dir / "dest\\American.dct"));

  install->OnUserAbort = [](TCustomInstall*, bool& quit) { quit = false; };
  install->OnStatus = [&](TCustomInstallFile*, int, int) { EXPECT_FALSE(install->UserAbort()); };
  install->Install();
  EXPECT_FALSE(install->UserAbortRequested());
  EXPECT_EQ(tvktest::ReadFile(dir / "dest\\American.dct"), words);
}

}  // namespace

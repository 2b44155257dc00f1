// The installation's journal: a run's changes undone from it, committed, recovered after the run was cut
// off, and an undo that cannot be done yet kept for the next run.
#include <gtest/gtest.h>

#include "install/cmp_TInstall_Journal.h"
#include "os/os.h"
#include "support/routines_API.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"
#include "support/test_support.h"

namespace {

using tvktest::ReadFile;
using tvktest::WriteFile;

constexpr char kKey[] = "\\Software\\TvkJournalTest";

class Journal : public ::testing::Test {
 protected:
  tvktest::ScratchDir dir;
  const std::string product = "TvkJournalTest" + std::to_string(std::int64_t(os::Now() * 1e7) % 1000000);

  void SetUp() override {
    WriteFile(dir / "old.txt", "old");
    WriteRegString(rrLocalMachine, kKey, "Kept", "before");
  }
  void TearDown() override { tvktest::RemoveRegTree(os::kLocalMachine, std::string(kKey).substr(1)); }

  // What an installation does, each change recorded first: a file replaced (written beside it, then put
  // in its place), a new file in two new folders, a value changed, a value added, a new key.
  void Change(TInstallJournal& journal) {
    journal.BeforeWrite(dir / "old.txt");
    WriteFile(dir / "old.txt.part", "new");
    ASSERT_TRUE(os::MoveFileReplacing(dir / "old.txt.part", dir / "old.txt"));
    journal.BeforeWrite(dir / "sub\\deeper\\new.txt");
    CreateDirectoryPath(dir / "sub\\deeper");
    WriteFile(dir / "sub\\deeper\\new.txt", "new");
    for (const char* name : {"Kept", "Added"}) {
      journal.RegistryValue(rrLocalMachine, kKey, name);
      WriteRegString(rrLocalMachine, kKey, name, "after");
    }
    journal.RegistryValue(rrLocalMachine, std::string(kKey) + "\\New\\Deep", "Value");
    WriteRegString(rrLocalMachine, std::string(kKey) + "\\New\\Deep", "Value", "after");
    journal.RegistryValue(rrLocalMachine, kKey, "Kept");  // once is enough
  }
  void ExpectAsBefore() {
    EXPECT_EQ(ReadFile(dir / "old.txt"), "old");
    EXPECT_FALSE(os::FileExists(dir / "old.txt.tvkold"));
    EXPECT_FALSE(os::DirectoryExists(dir / "sub"));
    EXPECT_EQ(ReadRegString(rrLocalMachine, kKey, "Kept", ""), "before");
    EXPECT_EQ(ReadRegString(rrLocalMachine, kKey, "Added", "missing"), "missing");
    EXPECT_FALSE(os::RegKey::Open(os::kLocalMachine, std::string(kKey).substr(1) + "\\New", os::RegAccess::Read));
  }
  void ExpectNoJournal(const TInstallJournal& journal) {
    EXPECT_FALSE(journal.Exists());
    EXPECT_FALSE(os::RegKey::Open(os::kLocalMachine, "SOFTWARE\\Tavelock\\Journal", os::RegAccess::Read));
  }
};

TEST_F(Journal, ARollBackPutsEveryChangeBack) {
  TInstallJournal journal(product);
  EXPECT_EQ(journal.Key(), "\\SOFTWARE\\Tavelock\\Journal\\" + product);
  Change(journal);
  EXPECT_TRUE(journal.Exists());
  EXPECT_EQ(ReadFile(dir / "old.txt.tvkold"), "old");
  EXPECT_TRUE(journal.RollBack());
  ExpectAsBefore();
  ExpectNoJournal(journal);
}

TEST_F(Journal, ACommitKeepsTheChangesAndDropsTheOldFiles) {
  TInstallJournal journal(product);
  Change(journal);
  journal.Commit();
  EXPECT_EQ(ReadFile(dir / "old.txt"), "new");
  EXPECT_FALSE(os::FileExists(dir / "old.txt.tvkold"));
  EXPECT_EQ(ReadFile(dir / "sub\\deeper\\new.txt"), "new");
  EXPECT_EQ(ReadRegString(rrLocalMachine, kKey, "Added", ""), "after");
  ExpectNoJournal(journal);
}

// A run cut off in the middle leaves its journal; the next run finds it by the product's name and undoes it.
TEST_F(Journal, TheNextRunUndoesARunCutOff) {
  {
    TInstallJournal cutOff(product);
    Change(cutOff);
  }
  TInstallJournal next(product);
  ASSERT_TRUE(next.Exists());
  EXPECT_TRUE(next.RollBack());
  ExpectAsBefore();
  ExpectNoJournal(next);
}

// A run cut off after its commit began (its mark written, some kept files perhaps gone) had made every
// change: the next run finishes it rather than undo half of it.
TEST_F(Journal, TheNextRunFinishesARunCutOffWhileItCommitted) {
  {
    TInstallJournal cutOff(product);
    Change(cutOff);
    const std::string text = "X\tevery change is made";
    os::RegKey key = os::RegKey::Create(os::kLocalMachine, cutOff.Key().substr(1));
    // After the seven changes' steps.
    ASSERT_TRUE(key.Set("00008", os::RegType::String, text.c_str(), text.size() + 1));
  }
  TInstallJournal next(product);
  EXPECT_TRUE(next.RollBack());
  EXPECT_EQ(ReadFile(dir / "old.txt"), "new");
  EXPECT_FALSE(os::FileExists(dir / "old.txt.tvkold"));
  EXPECT_EQ(ReadRegString(rrLocalMachine, kKey, "Added", ""), "after");
  ExpectNoJournal(next);
}

// A file in use cannot be put back now: its step and its old file wait in the journal for the next run;
// what could be undone is.
TEST_F(Journal, AnUndoThatCannotBeDoneWaitsForTheNextRun) {
  TInstallJournal journal(product);
  Change(journal);
  {
    os::File inUse = os::File::Open(dir / "old.txt", os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting);
    ASSERT_TRUE(inUse);
    EXPECT_FALSE(journal.RollBack());
    EXPECT_EQ(ReadFile(dir / "old.txt"), "new");
    EXPECT_EQ(ReadFile(dir / "old.txt.tvkold"), "old");
    EXPECT_FALSE(os::DirectoryExists(dir / "sub"));
    EXPECT_EQ(ReadRegString(rrLocalMachine, kKey, "Kept", ""), "before");
  }
  TInstallJournal next(product);
  ASSERT_TRUE(next.Exists());
  EXPECT_TRUE(next.RollBack());
  ExpectAsBefore();
  ExpectNoJournal(next);
}

}  // namespace

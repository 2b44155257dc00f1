// The install object model: the container tree, install types, the settings rules of install files,
// the upward event path, and a build that writes an archive another container reads back.
#include <gtest/gtest.h>

#include <cstring>

#include "classlib/Forms.h"
#include "install/cmp_TInstall.h"
#include "install/cmp_TInstallContainer_Events.h"
#include "net/cmp_TNetInstallLocation.h"
#include "support/routines_Strings.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

// An object of a chosen registered type, and a class whose name puts it first.
class Typed : public TInstallObject {
 public:
  // The object starts without a container; a test attaches it with SetContainer, and until then it
  // keeps no Order.
  Typed(TComponent* owner, int type, const std::string& name) : TInstallObject(owner), type_(type) { SetName(name); }
  int RegisteredType() const override { return type_; }
  // The notification codes in order of arrival, kept so that a test can compare the whole sequence
  // and notice an extra or a missing one.
  std::vector<int> codes;
  void HelperNotify(TObject*, int code, TObject*) override { codes.push_back(code); }

 private:
  int type_;
};

class TInstallBDE : public Typed {
 public:
  using Typed::Typed;
  // The class name is all that sets this type apart. The ordering test gives it the same
  // kHelperType as a plain Typed, yet expects it ahead of the group while the plain helper comes
  // last.
  std::string ClassName() const override { return "TInstallBDE"; }
};

// Containers whose operation a test can start, to drive the upward path by hand.
template <class Base>
class Operating : public Base {
 public:
  using Base::Base;
  // Writes the operation state straight into the base class, so that progress events can be sent
  // without a real install. The total must not be 0 where percentages are expected, since the done
  // size is measured against it.
  void Start(int total, int done) {
    // The base is a template parameter, so its members are found only through this->; the bare
    // names would not compile.
    this->operation_ = opInstall;
    this->totalSize_ = total;
    this->doneSize_ = done;
  }
};

// The install component is itself an Operating, so a test can put the root of the tree under way
// as well as a group below it.
class InstallTree : public tvktest::InstallFixture<Operating<TInstall>> {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    // The expected error texts contain this name, so changing it here means changing them too.
    install->SetName("Install1");
  }

  // Makes a file owned by the form. Without a source it stands for C:\Src\<name>.txt, so files
  // with different names never clash as duplicates. The container comes last, when the name and
  // the source path are already in place.
  TInstallFile* File(const std::string& name, TInstallContainer* container, const std::string& source = "") {
    auto* file = new TInstallFile(&form);
    file->SetName(name);
    file->SetIncludeFromDir(source.empty() ? "C:\\Src" : ExtractFileDir(source));
    file->SetFileName(source.empty() ? name + ".txt" : ExtractFileName(source));
    file->SetContainer(container);
    return file;
  }
  // Writes the children as "name:order " in the container's own sequence, with a blank after the
  // last one too. One string thus checks both the position and the number of each child.
  static std::string Names(const TInstallContainer& c) {
    std::string names;
    for (int i = 0; i < c.ChildCount(); ++i)
      names += c.Child(i)->Name() + ":" + std::to_string(c.Child(i)->Order()) + " ";
    return names;
  }
};

TEST_F(InstallTree, ChildrenOrderedByTypeThenOrder) {
  TInstallFile* a = File("A", install);
  TInstallFile* b = File("B", install);
  EXPECT_EQ(Names(*install), "A:0 B:1 ");
  auto* group = new TFileContainer(&form);
  group->SetName("Group");
  group->SetContainer(install);
  EXPECT_EQ(Names(*install), "Group:0 A:0 B:1 ");  // groups are numbered separately
  // B had 1 and A had 0. B takes 0 and goes in front, and A is pushed on to 1, so the numbers stay
  // without gaps or repeats.
  b->SetOrder(0);  // an equal Order: the newcomer goes first
  EXPECT_EQ(Names(*install), "Group:0 B:0 A:1 ");
  auto* helper = new Typed(&form, kHelperType, "Helper");
  helper->SetContainer(install);
  auto* bde = new TInstallBDE(&form, kHelperType, "Bde");
  bde->SetContainer(install);
  EXPECT_EQ(Names(*install), "Bde:0 Group:0 B:0 A:1 Helper:0 ");
  // The index counts only the children of the type asked for: among the files B is 0 and A is 1,
  // though A is the fourth child of the whole tree.
  EXPECT_EQ(install->Comp<TCustomInstallFile>(1), a);
  EXPECT_EQ(install->CountOf<TFileContainer>(), 1);

  Typed loose(nullptr, kHelperType, "Loose");
  loose.SetOrder(5);  // without a container the value is not taken
  EXPECT_EQ(loose.Order(), -1);

  // Deleting the object is enough to take it out of the tree; no call to the container is needed
  // first.
  delete a;  // leaves its container
  EXPECT_EQ(Names(*install), "Bde:0 Group:0 B:0 Helper:0 ");
}

TEST_F(InstallTree, ErrorsOfTheTree) {
  auto* group = new TFileContainer(&form);
  group->SetName("Group");
  group->SetContainer(install);
  // The calls run against a tree in which Install1 holds just the group. Index 1 is therefore one
  // past the end, and there is no file for Comp to find at index 0.
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { install->AddHelper(nullptr); }, "Cannot add a blank base helper component to Install1"},
      {[&] { group->AddHelper(group); }, "Circular reference"},
      {[&] { install->SetContainer(group); }, "Circular reference"},
      {[&] { install->Child(1); },
       "Tried to reference a helper component in the following component: Install1. The following index was used: 1"},
      {[&] { install->Comp<TCustomInstallFile>(0); },
       "Bad call to the Comp procedure which returns a TInstallObject for a TInstallContainer component. The "
       "parameters are probably reversed. Index: 0, ComponentType: 4"},
      {[&] { TInstallObject plain(nullptr); plain.RegisteredType(); }, "Class must declare a registered type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const IEInstallContainer& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The refused SetContainer must leave nothing behind: the install component is still the root.
  EXPECT_EQ(install->Container(), nullptr);
  EXPECT_THROW(AllContainers().Add(nullptr), IEContainerList);
  EXPECT_THROW(AllInstallFiles().Add(nullptr), IECustomInstallFileList);
  // The fixture's own install component is alive at this point, which is what makes a second one
  // an error.
  EXPECT_THROW(new TInstall(&form), IEInstall);  // only one per process
}

TEST_F(InstallTree, StoredValuesGoInWithoutChecks) {
  auto* file = new TInstallFile(&form);
  // Between SetLoading and Loaded a setter takes the value as it comes. Here that lets in a
  // directory type that depends on a container the file does not have.
  file->SetLoading();
  file->SetDestDirType(StandardPathSpecifiers().FindByClass<TpsContainerDestDir>());  // no container yet
  file->SetDestDir("\\Dict");
  file->Loaded();
  EXPECT_THROW(file->GetDestDir(), IEPathSpecifier);  // the failure shows only on expansion

  // A default the designer applied, but the stored form does not name, is withdrawn after loading.
  form.SetDesigning(true);
  // The form is in design mode, so the constructor alone gives the file its container and a
  // destination type; no setter has been called yet.
  auto* designed = new TInstallFile(&form);
  EXPECT_EQ(designed->Container(), install);
  EXPECT_NE(designed->DestDirType(), nullptr);
  designed->SetLoading();
  designed->SetContainer(install);  // stored: Container, but no DestDirType
  // Loaded keeps what was set since SetLoading and drops the other defaults. Container was set
  // again and stays, while DestDirType and ArchiveFileType were not and end as null.
  designed->Loaded();
  EXPECT_EQ(designed->Container(), install);
  EXPECT_EQ(designed->DestDirType(), nullptr);
  EXPECT_EQ(designed->ArchiveFileType(), nullptr);
  form.SetDesigning(false);
}

// A web distribution needs its location: when the location goes, by the property or because the location
// component is freed, the distribution is a traditional one again.
TEST_F(InstallTree, WithoutItsNetLocationTheDistributionIsTraditional) {
  const struct {
    const char* why;
    bool freed;
  } rows[] = {{"the property set to none", false}, {"the location component freed", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    auto* location = new TNetInstallLocation(&form);
    install->SetNetLocation(location);
    // The web type is chosen in design mode, and the mode is switched off again before the
    // location goes, so the fall back to traditional is tested outside it.
    install->SetDesigning(true, false);
    install->SetDistributeType(dtWeb);
    install->SetDesigning(false, false);
    if (row.freed) delete location;
    else install->SetNetLocation(nullptr);
    EXPECT_EQ(install->NetLocation(), nullptr);
    EXPECT_EQ(install->DistributeType(), dtTraditional);
    // Each row frees its location exactly once: the freed row did so above, the other does it
    // here, after the checks.
    if (!row.freed) delete location;
  }
}

TEST_F(InstallTree, InstallTypes) {
  TInstallFile* file = File("F", install);
  // itAlways cannot stand beside another type, and the type just added wins. From {itFull},
  // setting {itFull, itAlways} leaves {itAlways}; from {itAlways}, setting {itAlways, itCompact}
  // leaves {itCompact}. An empty set becomes {itAlways}.
  const struct {
    TInstallTypeSet before, set, after;
  } rules[] = {
      {InstallTypes({itFull}), InstallTypes({itFull, itAlways}), InstallTypes({itAlways})},
      {InstallTypes({itAlways}), InstallTypes({itAlways, itCompact}), InstallTypes({itCompact})},
      {InstallTypes({itFull}), 0, InstallTypes({itAlways})},
      {InstallTypes({itAlways}), InstallTypes({itAlways}), InstallTypes({itAlways})},
  };
  for (const auto& r : rules) {
    // The outcome depends on the set held before, so each row first puts that in place through the
    // same setter.
    file->SetInstallTypes(r.before);
    file->SetInstallTypes(r.set);
    EXPECT_EQ(file->GetInstallTypes(), r.after) << r.set;
  }
  // The set is a bit mask, and this pins the bit of itAlways to the value 8.
  EXPECT_EQ(InstallTypes({itAlways}), 8u);

  std::vector<std::string> events;
  file->OnBeforeOperation = [&](TInstallContainer*) { events.push_back("before"); };
  file->OnIncludedOperation = [&](TInstallContainer*) { events.push_back("included"); };
  file->OnAfterOperation = [&](TInstallContainer*) { events.push_back("after"); };
  file->SetInstallTypes(InstallTypes({itFull}));
  // The current type is set on the install component and read through the file, which takes it
  // from its container. The file belongs to itFull only, so itCompact leaves it out.
  install->SetCurrentInstallType(itCompact);
  EXPECT_EQ(file->CurrentInstallType(), itCompact);
  EXPECT_FALSE(file->IsIncluded());
  file->Install();
  // The "included" event comes although the install type rules the file out; only the "after"
  // event and the Installed mark are withheld. With Include off, as below, "before" is the only
  // event left.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "included"}));
  EXPECT_FALSE(file->Installed());

  events.clear();
  file->SetInclude(false);
  install->SetCurrentInstallType(itAlways);
  file->Install();
  EXPECT_EQ(events, (std::vector<std::string>{"before"}));
}

TEST_F(InstallTree, BroadcastsReachHelpers) {
  auto* helper = new Typed(&form, kHelperType, "Helper");
  helper->SetContainer(install);
  File("F", install);
  install->SetInclude(false);
  // The qualified name switches off virtual dispatch, so the container's version runs in place of
  // the override in TInstall.
  install->TFileContainer::Install();  // the objects alone, without the run
  install->BroadcastMessage("hello");
  install->BroadcastRefresh();
  EXPECT_EQ(helper->codes, (std::vector<int>{-990, -974, -973}));
}

TEST_F(InstallTree, SettingsRules) {
  // Nothing creates this file on disk: the settings follow from the extension in its name. The
  // .ocx alone brings the control flag, the system-wide type, the shared count, the overwrite rule
  // and the system directory.
  TInstallFile* file = File("Control", install, "C:\\Src\\control.ocx");
  EXPECT_TRUE(file->ActiveX());
  EXPECT_EQ(file->FileType(), iftSystemWideDLL);
  EXPECT_TRUE(file->UpdateDLLCounter());
  EXPECT_EQ(file->OverwriteMode(), owVersionDate);
  EXPECT_NE(dynamic_cast<TpsSystem*>(file->DestDirType()), nullptr);
  EXPECT_EQ(file->DestDir(), "");
  EXPECT_EQ(file->DestName(), "control.ocx");

  TInstallFile* help = File("Help", install, "C:\\Src\\app.hlp");
  EXPECT_TRUE(help->RegisterAsHelp());
  // The help flag follows the extension both ways: .hlp set it, and .txt takes it away again.
  help->SetFileName("app.txt");
  EXPECT_FALSE(help->RegisterAsHelp());
  EXPECT_EQ(help->DestName(), "app.txt");
  help->SetFileName("  ");
  EXPECT_EQ(help->DestName(), "app.txt");  // a blank name leaves the destination name

  TInstallFile* dll = File("Dll", install, "C:\\Src\\lib.dll");
  // Choosing a directory other than the system one makes the DLL a normal file, but its version
  // and date overwrite rule stays.
  dll->SetDestDirType(StandardPathSpecifiers().FindByClass<TpsWindow>());
  EXPECT_EQ(dll->OverwriteMode(), owVersionDate);
  EXPECT_EQ(dll->FileType(), iftNormal);

  TInstallFile* app = File("AppDll", install, "C:\\Src\\mine.dll");
  app->SetFileType(iftApplicationSpecificDLL);
  EXPECT_EQ(app->DestDir(), "\\System");
  EXPECT_NE(dynamic_cast<TpsMainInstall*>(app->DestDirType()), nullptr);
  app->SetDestDir("\\Elsewhere");
  EXPECT_EQ(app->DestDir(), "\\System");  // forced again on every change

  try {
    // The same source as the Dll file above in other letter case. Paths are compared without
    // regard to case, and the message quotes the newcomer's spelling.
    File("Again", install, "c:\\SRC\\LIB.DLL");
    FAIL();
  } catch (const IEfcDuplicateFile& e) {
    EXPECT_EQ(e.Message(), "There is already a file with the name :c:\\SRC\\LIB.DLL");
  }
  TInstallObject* notFiles = new Typed(&form, kHelperType, "Helper");
  EXPECT_THROW(app->SetContainer(static_cast<TInstallContainer*>(notFiles)), IECustomInstallFile);
}

TEST_F(InstallTree, UniqueIdentifiersRunOut) {
  std::vector<std::unique_ptr<TInstallFile>> files;
  while (AllInstallFiles().Count() < 2000) files.push_back(std::make_unique<TInstallFile>(nullptr));
  {
    TInstallFile extra(nullptr);  // the 2001st
    // When the identifiers have run out, the constructor does not throw; the file simply gets 0.
    EXPECT_EQ(extra.UniqueID(), 0);
  }
  // The 2001st file did not hold identifier 0; its end leaves it taken.
  const int freed = files[5]->UniqueID();
  files.erase(files.begin() + 5);
  TInstallFile reuse(nullptr);  // a freed identifier is taken again
  EXPECT_EQ(reuse.UniqueID(), freed);
}

TEST_F(InstallTree, FileInformationRecord) {
  TInstallFile* file = File("American", install);
  tvktest::WriteFile(dir / "American.dct", std::string(1234, 'w'));
  file->SetIncludeFromDir(dir.Path());
  file->SetFileName("American.dct");
  file->ReadInfoFromFile();
  TMemoryStream stream;
  file->WriteInfoRecord(stream);
  ASSERT_EQ(stream.Size(), 72);

  // The record is packed: a 4-byte size at offset 0, an 8-byte date at 4, and the name from 12.
  // The eight letters end at 20, and since all 72 bytes are compared, the rest up to 71 must be
  // zero.
  std::array<char, 72> expected{};
  const std::int32_t size = 1234;
  const double date = *os::FileAge(dir / "American.dct");
  std::memcpy(expected.data(), &size, 4);
  std::memcpy(expected.data() + 4, &date, 8);
  std::memcpy(expected.data() + 12, "American", 8);
  EXPECT_EQ(std::memcmp(stream.Memory(), expected.data(), 72), 0);

  file->SetFileName("missing.dct");
  try {
    file->ReadInfoFromFile();
    FAIL();
  } catch (const IECustomInstallFile& e) {
    EXPECT_EQ(e.Message(), "Could not open or find the following file when trying to read the Size, Date, and Version :" +
                               (dir / "missing.dct"));
  }
}

TEST_F(InstallTree, UpwardPathKeepsTotalsPerLevel) {
  auto* group = new Operating<TFileContainer>(&form);
  group->SetName("Group");
  group->SetContainer(install);
  TInstallFile* file = File("F", group);
  std::vector<std::pair<std::string, int>> seen;
  group->OnStatus = [&](TCustomInstallFile*, int, int total) { seen.push_back({"group", total}); };
  install->OnStatus = [&](TCustomInstallFile*, int, int total) { seen.push_back({"install", total}); };

  // Operations are under way at both levels, with their own totals.
  group->Start(200, 0);
  install->Start(1000, 500);
  TFileStatusParameter status;
  status.BytesDone = 100;
  TList list;
  // The order in the list matters: the file first, then its status.
  list.Add(file);
  list.Add(&status);
  group->DoInformationEventControl(file, ecInstallProgress, &list);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"group", 50}, {"install", 60}}));

  // A file that is not written counts as done.
  seen.clear();
  group->DoInformationEventControl(file, ecFileNotWritten, file);
  EXPECT_EQ(group->DoneSize(), file->Size());

  // Each event code demands its own kind of PO object: a file, a list or a download status. A null
  // or a wrong kind is refused with an error that says which check failed.
  const struct {
    int code;
    TObject* po;
    const char* message;
  } bad[] = {
      {ecFileReplacing, nullptr, "Group got a nil PO parameter"},
      {ecFileReplacing, &status, "DoInformationEventControl parameter is not TInstallFile"},
      {ecInstallProgress, file, "DoInformationEventControl--PO is not a TList object"},
      {ecDownloadProgress, file, "The PO object passed to Group is not a TDownloadStatusParameter object"},
      {ecFileNotWritten, &status, "DoInformationEventControl says bad first parameter"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.message);
    try {
      group->DoInformationEventControl(file, b.code, b.po);
      ADD_FAILURE();
    } catch (const IEFileContainer& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  TList shortList;
  shortList.Add(file);
  EXPECT_THROW(group->DoInformationEventControl(file, ecNewDisk, &shortList), IEFileContainer);
  TList swapped;
  swapped.Add(&status);
  swapped.Add(file);
  try {
    group->DoInformationEventControl(file, ecNewDisk, &swapped);
  } catch (const IEFileContainer& e) {
    EXPECT_EQ(e.Message(), "DoInformationEventControl says bad 1 parameter");
  }
}

TEST_F(InstallTree, CancelAtTheDiskPromptIsTheUsersAbort) {
  TInstallFile* file = File("F", install);
  answer = IDCANCEL;
  TTvlkCompress engine(nullptr);
  std::string path = "C:\\Disk";
  // The disk request is called directly, as the engine would do it, so no archive is needed.
  // Cancel must both throw and set the engine's abort flag, which is checked below.
  EXPECT_THROW(file->EngineNewDisk(&engine, 2, path), EAIUserAbort);  // at once, not after asking again
  EXPECT_EQ(shown, std::vector<std::string>{"Please insert disk #2"});
  EXPECT_TRUE(engine.Abort());

  // With a handler on the install component only, the component takes care of the disk: no prompt.
  install->OnNewDisk = [](TCustomInstallFile*, int, std::string& p) { p = "D:\\Next\\"; };
  install->Start(100, 0);
  // The prompt of the first half is still in the list and would hide whether a new one came.
  shown.clear();
  file->EngineNewDisk(&engine, 3, path);
  EXPECT_TRUE(shown.empty());
  // The handler changes the path by reference, and the trailing backslash it left is taken off.
  EXPECT_EQ(path, "D:\\Next");
}

TEST_F(InstallTree, BuildWritesAnArchiveThatReadsBack) {
  tvktest::WriteFile(dir / "one.txt", std::string(5000, 'a'));
  tvktest::WriteFile(dir / "two.txt", "second file");
  install->SetArchiveFileType(nullptr);
  // Nothing in this test creates the out folder, so the build has to make it.
  install->SetArchiveFile(dir / "out\\files.1");
  TInstallFile* one = File("One", install, dir / "one.txt");
  TInstallFile* two = File("Two", install, dir / "two.txt");
  install->Compress(coRelocateArchives | coBuild | coForceNetFilesLocal | coIncludeAll);
  ASSERT_TRUE(os::FileExists(dir / "out\\files.1"));
  EXPECT_EQ(one->CompressState(), 2);
  EXPECT_EQ(install->Operation(), opNone);

  // A second tree with the same identifiers reads the sizes, dates and versions from the archive.
  TForm other(nullptr);
  // A plain container reads the archive, since a second TInstall in the process would throw.
  auto* reader = new TFileContainer(&other);
  reader->SetArchiveFile(dir / "out\\files.1");
  auto* first = new TInstallFile(&other);
  // The files of the second tree get no file name: the identifier alone ties each to its archive
  // entry, so it must equal that of the file that was built.
  first->SetUniqueID(one->UniqueID());
  first->SetContainer(reader);
  auto* second = new TInstallFile(&other);
  second->SetUniqueID(two->UniqueID());
  second->SetContainer(reader);
  first->SetArchiveFileType(nullptr);
  first->SetArchiveFile(dir / "out\\files.1");
  second->SetArchiveFileType(nullptr);
  second->SetArchiveFile(dir / "out\\files.1");
  reader->ReadArchiveInfo();
  EXPECT_EQ(first->Size(), 5000);
  EXPECT_EQ(second->Size(), 11);
  // Dates count in days, so 3.0 / 86400 allows a difference of three seconds.
  EXPECT_NEAR(second->Date(), *os::FileAge(dir / "two.txt"), 3.0 / 86400);
  EXPECT_LT(first->CompressedSize(), 5000);
  EXPECT_TRUE(reader->InfoRead());

#ifdef TVKARC_PATH
  // The command-line tool reads the same archive: one line per entry, sizes in the third field.
  const std::string listing =
      tvktest::CommandOutput(std::string(TVKARC_PATH) + " list '" + dir / "out\\files.1" + "'");
  TStringList lines;
  lines.SetText(listing);
  ASSERT_EQ(lines.Count(), 2) << listing;
  // The fields are separated by tabs and counted from 1, and the entries are listed in the order
  // in which the files were added.
  EXPECT_EQ(GetField(lines.Strings(0), 3, '\t'), "5000");
  EXPECT_EQ(GetField(lines.Strings(1), 3, '\t'), "11");
  EXPECT_EQ(ExtractFileName(GetField(lines.Strings(1), 9, '\t')), "two.txt");
#endif
}

}  // namespace

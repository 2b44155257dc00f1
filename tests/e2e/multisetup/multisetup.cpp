// A product of several files, the example of docs/making-an-installer.md for one: a program, two
// libraries and a data file beside it, a guide in a folder of its own, a library shared with other
// products (counted among the system's shared DLLs) and a component that registers itself, and one
// registry value of the product's own. An installation that fails, is cancelled or is killed leaves all
// of it as it was; one that goes through changes all of it.
//
// Where the files come from and where they go come from the environment, so that a test can build two
// versions of the product and install one over the other:
//   TVK_MULTI_SOURCE   the folder of the files at build time
//   TVK_MULTI_DEST     the destination folder
//   TVK_MULTI_VERSION  the product's version, written as its registry value
// Started with neither -b nor -u, it installs at once, quietly with -q, and ends.
#include <cstdlib>
#include <memory>
#include <string>

#include "classlib/Forms.h"
#include "classlib/SysUtils.h"
#include "install/cmp_TInstall.h"
#include "paths/cmp_TPathSpecifier.h"
#include "support/routines_Log.h"
#include "support/routines_Registry.h"

#include <windows.h>

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class TMultiForm : public TForm {
 public:
  explicit TMultiForm(TComponent* owner) : TForm(owner) {
    Install1 = new TInstall(this);
    Install1->SetLoading();
    SetCaption("Multi setup");
    Install1->SetName("Install1");
    Install1->Information().SetProductName("TvkMulti");
    Install1->Information().SetCompanyName("Tavelock tests");
    Install1->Information().SetVersion(Setting("TVK_MULTI_VERSION"));
    Install1->SetArchiveFileType(StandardPathSpecifiers().FindByClass<TpsMainArchiveFile>());
    Install1->SetDestDirType(nullptr);
    Install1->SetDestDir(Setting("TVK_MULTI_DEST"));
    Install1->SetAutoMaximizeWindow(false);
    Install1->SetUseLoadingProgram(true);

    // Each file goes into the install component's folder unless a folder of its own is given.
    int id = 0;
    const auto add = [&](const char* name, const std::string& folder = std::string()) {
      auto* file = new TInstallFile(this);
      file->SetLoading();
      file->SetName(ChangeFileExt(name, ""));
      file->SetArchiveFileType(StandardPathSpecifiers().FindByClass<TpsContainerArchiveFile>());
      file->SetContainer(Install1);
      file->SetDestDirType(folder.empty() ? StandardPathSpecifiers().FindByClass<TpsContainerDestDir>() : nullptr);
      if (!folder.empty()) file->SetDestDir(folder);
      file->SetFileName(name);
      file->SetDestName(name);
      file->SetIncludeFromDir(Setting("TVK_MULTI_SOURCE"));
      file->SetUniqueID(++id);
      return file;
    };
    add("multi.exe");
    add("core.dll");
    add("words.dat");
    add("notes.txt");
    add("guide.txt", Setting("TVK_MULTI_DEST") + "\\guide");
    TInstallFile* shared = add("TvkMultiShared.dll");
    shared->SetFileType(iftVendorSharedDLL);
    shared->SetUpdateDLLCounter(true);
    TInstallFile* component = add("tvkcom_ok.dll");
    component->SetActiveX(true);
    // The product's own value, written through the kit: an installation that does not finish takes it
    // back with the rest.
    component->OnAfterInstall = [](TCustomInstallFile*) {
      WriteRegString(rrLocalMachine, "\\Software\\Tavelock tests\\TvkMulti", "Version", Setting("TVK_MULTI_VERSION"));
    };

    for (int i = 0; i < ComponentCount(); ++i) Components(i)->Loaded();
    DoCreate();
  }

  TInstall* Install1;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  os::RestrictLibrarySearch();
  Application->Initialize();
  Application->SetTitle("multisetup");
  std::unique_ptr<TMultiForm> form;
  try {
    form.reset(new TMultiForm(Application));
    // A build or an uninstall has already run while the components were loaded.
    if (!Application->Terminated()) form->Install1->Install();
  } catch (...) {
    NoteCurrentFailure();
  }
  form.reset();
  CloseRunLog();
  return Application->ExitCode();
}

/*
 * Builds the main form from its stored values and runs the installation while the form is still
 * being constructed. The constructor creates the components, sets their values, tells them they
 * are loaded and then calls DoCreate, whose OnCreate handler goes through FormCreate to
 * ChooseAndInstall. The directory chosen there is kept in HostDirectory, which the
 * after-initialized handler and the outcome caption read. A run that finds no target or is
 * cancelled posts WM_TERMINATE_APP, which WndProc turns into the end of the program.
 */
#include "app/Unit1.h"

#include <memory>

#include "app/GetDir.h"
#include "os/os.h"
#include "os/scope_exit.h"
#include "support/routines_Log.h"
#include "support/routines_Strings.h"

// main empties it after the form is destroyed, because the form's handlers read it as long as they
// can be called.
std::string HostDirectory;

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  psBDEDLL = new TpsBDEDLL(this);
  psCommonFiles = new TpsCommonFiles(this);
  psContainerArchiveFile = new TpsContainerArchiveFile(this);
  psContainerDestDir = new TpsContainerDestDir(this);
  psDesktopMenu = new TpsDesktopMenu(this);
  psInstallSource = new TpsInstallSource(this);
  psMainInstall = new TpsMainInstall(this);
  psProgramFiles = new TpsProgramFiles(this);
  psProgramMenu = new TpsProgramMenu(this);
  psStartMenu = new TpsStartMenu(this);
  psStartupMenu = new TpsStartupMenu(this);
  psSystem = new TpsSystem(this);
  psMainArchiveFile = new TpsMainArchiveFile(this);
  psWindow = new TpsWindow(this);
  Install1 = new TInstall(this);
  GradPanel1 = new TGradPanel(this);
  BitBtn1 = new TBitBtn(this);
  InstallFile = new TInstallFile(this);
  lblOutcome = new TLabel(this);
  // The components are marked as loading before the first value is set, and Loaded ends that state
  // once all values are in. A component created below this loop would miss the mark.
  for (int i = 0; i < ComponentCount(); ++i) Components(i)->SetLoading();

  SetName("Form1");
  SetCaption("Quikpost Optional Features");
  SetBorderStyle(bsToolWindow);
  SetClientSize(325, 220);
  SetPosition(poScreenCenter);
  Font().Set("MS Sans Serif", -11, 0, clWindowText);

  // The stored values, in the order the form stores its components.
  ReadInstall();
  ReadControls();

  InstallFile->SetName("InstallFile");
  InstallFile->SetArchiveFileType(psContainerArchiveFile);
  InstallFile->SetContainer(Install1);
  InstallFile->SetDestDirType(psContainerDestDir);
  InstallFile->SetOrder(0);
  InstallFile->SetDestName("American.dct");
  InstallFile->SetFileName("American.dct");
  InstallFile->SetIncludeFromDir("C:\\D3\\Installs\\Spellers\\American\\Files");
  InstallFile->SetUniqueID(1);

  // Both this and OnCreate must be in place before the calls below: a transfer to floppies already
  // runs inside Loaded and needs the progress window, and DoCreate starts the installation.
  progress_ = std::make_unique<TRunProgress>(*Install1);
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  for (int i = 0; i < ComponentCount(); ++i) Components(i)->Loaded();
  DoCreate();
}

void TForm1::ReadInstall() {
  Install1->SetName("Install1");
  Install1->SetTag(1);
  Install1->SetAllowChangeDir(false);
  Install1->SetAutoMaximizeWindow(false);
  Install1->BuildInfo().BuildDirectory = "c:\\d3\\installs\\spellers\\american\\inst";
  Install1->BuildInfo().OCXName = "tksetup";
  Install1->BuildInfo().SignCode = false;
  // A stored placeholder: ChooseAndInstall replaces it with HostDirectory before it calls Install.
  Install1->SetDestDir("\\MyApplication");
  // DialogThemeBitmap: the stored picture is the kit's own theme bitmap, which the component has loaded.
  Install1->SetGroupName("Main");
  Install1->SetHideMainForm(false);
  Install1->Information().SetCompanyName("Brindlecote");
  Install1->Information().SetProductName("Quikpost");
  Install1->Information().SetVersion("1.3");
  Install1->SetReboot(false);
  Install1->SetRunAutomatic(false);
  Install1->SetUseLoadingProgram(true);
  // Stored like any specifier the form names: an install component loaded without one would have no
  // archive at all.
  Install1->SetArchiveFileType(psMainArchiveFile);
  Install1->OnAfterInitialized = [this](TObject* sender) { Install1AfterInitialized(sender); };
  // The handler gets neither the component nor the bool, so the flag keeps the value the caller
  // gave it.
  Install1->OnBeforeReboot = [this](TCustomInstall*, bool&) { Install1BeforeReboot(); };
}

void TForm1::ReadControls() {
  GradPanel1->SetName("GradPanel1");
  GradPanel1->SetParent(this);
  GradPanel1->SetAlign(alClient);
  GradPanel1->SetBeginColor(clBlack);
  GradPanel1->SetEndColor(clBlue);
  GradPanel1->SetGradientStyle(gsVertical);
  GradPanel1->SetCaption("Brindlecote");
  GradPanel1->Font().Set("Times New Roman", -19, fsBold, clWhite);

  BitBtn1->SetName("BitBtn1");
  // The panel fills the client area, so the button and the label must be its children, or it would
  // cover them.
  BitBtn1->SetParent(GradPanel1);
  BitBtn1->SetBounds(76, 168, 169, 33);
  BitBtn1->SetCaption(" &Finished ");
  BitBtn1->Font().Set("Times New Roman", -19, fsBold, clNavy);
  BitBtn1->OnClick = [this](TObject* sender) { BitBtn1Click(sender); };

  lblOutcome->SetName("lblOutcome");
  lblOutcome->SetParent(GradPanel1);
  // Centred in the 325 wide client area (8 + 309 leaves 8 on the right) and ending at 164, just
  // above the button at 168. The height leaves room for the two-line success text.
  lblOutcome->SetBounds(8, 124, 309, 40);
  lblOutcome->SetAlignment(taCenter);
  lblOutcome->SetTransparent(true);
  lblOutcome->Font().Set("Times New Roman", -13, fsBold, clWhite);
}

void TForm1::FormCreate(TObject*) {
  // Runs on each way out, the early return and an exception included.
  const ScopeExit noProgress([this] { progress_.reset(); });
  // A build or a floppy transfer has already run while the components were loaded, and asked to end.
  if (Application->Terminated()) return;
  // A quiet run shows nothing and waits for no one: it ends with the installation, however that ends.
  // It asks the application itself, not through the form's window: a run that never makes a window
  // needs none of the window system (under Wine, not even the desktop process).
  const bool quiet = Install1->CommandFlag(cmdQuiet);
  // A quiet run has nobody to press Finished, so Terminate is called on both ways out; the
  // exception still goes on to the caller.
  try {
    ChooseAndInstall();
  } catch (...) {
    if (quiet) Application->Terminate();
    throw;
  }
  if (quiet) Application->Terminate();
}

void TForm1::ChooseAndInstall() {
  // The two routes without a dialog leave this at mrOk and so pass straight to the directory
  // check. The target argument is tested first and wins over the quiet flag.
  TModalResult result = mrOk;
  if (Install1->CommandFlag(cmdTarget)) {
    HostDirectory = Install1->CommandArg(cmdTarget);
  } else if (Install1->CommandFlag(cmdQuiet)) {
    HostDirectory = FindHostDirectory();
  } else {
    std::unique_ptr<TGetDirForm> finder(new TGetDirForm(Application));
    result = finder->ShowModal();
    // Read after a cancel too; only the modal result decides whether the directory is used.
    HostDirectory = finder->Edit1->Text();
  }
  if (result == mrOk) {
    // With C:\Quikpost as the directory, the file looked for is C:\Quikpost\quikpost.exe.
    if (os::FileExists(WithTrailingBackslash(HostDirectory) + "quikpost.exe")) {
      LogLine("target directory: " + HostDirectory);
      // Install1AfterInitialized makes the same two settings. Should it fire before a directory is
      // chosen, it sets an empty one, which these lines then replace.
      Install1->SetDestDirType(nullptr);
      Install1->SetDestDir(HostDirectory);
      try {
        Install1->Install();
      } catch (const std::exception& e) {
        // A cancelled run gets its caption here, while other failures leave the label as it is.
        // The rethrow lets FormCreate and its callers still see the failure.
        ShowOutcome(ExitCodeOf(e));
        throw;
      }
      ShowOutcome(Application->ExitCode());
    } else {
      NoteOutcome(kExitFailed);
      Application->MessageBox("Install unable to find Quikpost in " + HostDirectory, Application->Title(), MB_OK);
      // Posted after the message box has closed, so that the box's own message loop cannot pick it
      // up. It waits in the queue until messages are next dispatched.
      PostMessage(WM_TERMINATE_APP);
    }
  } else {
    NoteOutcome(kExitCancelled);
    Application->MessageBox("Installation cancelled by user", Application->Title(), MB_OK);
    PostMessage(WM_TERMINATE_APP);
  }
}

void TForm1::ShowOutcome(int exitCode) {
  switch (exitCode) {
    case kExitSuccess:
      lblOutcome->SetCaption(InstallFile->DestName() + " is installed in\r\n" + HostDirectory);
      break;
    case kExitRestartNeeded:
      lblOutcome->SetCaption("The installation finishes when Windows restarts.");
      break;
    case kExitCancelled:
      lblOutcome->SetCaption("The installation was cancelled.");
      break;
    default:
      break;  // the failure is shown in its own message
  }
}

void TForm1::Install1AfterInitialized(TObject*) {
  Install1->SetDestDirType(nullptr);
  Install1->SetDestDir(HostDirectory);
}

// ShowModal holds up the caller until the form is closed, so the progress window must go and the
// caption be set before it. FormCreate's later reset of progress_ then finds it empty, which does
// no harm.
void TForm1::Install1BeforeReboot() {
  if (Install1->CommandFlag(cmdQuiet)) return;
  progress_.reset();
  ShowOutcome(kExitRestartNeeded);
  ShowModal();
}

// Serves both showings of the form: it ends the modal one before a restart, and closing the main
// form ends the program.
void TForm1::BitBtn1Click(TObject*) { Close(); }

bool TForm1::WndProc(TMessage& message) {
  if (message.Msg == WM_TERMINATE_APP) {
    Application->Terminate();
    return true;
  }
  return TForm::WndProc(message);
}

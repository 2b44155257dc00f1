/*
 * Takes an installation from the creation of its component through the start of a run to its end.
 * The constructor registers the one CurrentInstall and hooks the application's exception handler.
 * Loaded then reads the command line, may pass the run to a process with administrator rights,
 * takes the installation lock, opens the install record and branches into the build, floppy,
 * uninstall or reboot mode. Without such a switch it hooks the main form's activation, which
 * begins an automatic installation. The destructor unregisters the component and sees to the
 * program's temporary copy. At design time the hooks, the command line and the modes are left out.
 */
#include "install/cmp_TInstall.h"

#include "install/cmp_TInstall_Record.h"
#include "os/os.h"
#include "os/scope_exit.h"
#include "support/routines_Log.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"

TCustomInstall* CurrentInstall = nullptr;

TCustomInstall::TCustomInstall(TComponent* owner) : TFileContainer(owner) {
  // Checked before anything is registered: when a constructor throws, its destructor does not run,
  // so the first component stays the current one.
  if (CurrentInstall != nullptr)
    throw IEInstall("The TInstall component does not currently support the use of 2 TInstall components in the same project");
  if (dynamic_cast<TCustomForm*>(owner) == nullptr && dynamic_cast<TDataModule*>(owner) == nullptr)
    throw IEInstall("The owner of the TInstall component must be a form or a data module");
  // Defaults go in directly: the specifiers could not yet be validated against an install component.
  StoreArchiveFileType(StandardPathSpecifiers().FindByClass<TpsMainArchiveFile>());
  defaultArchiveFileType_ = true;
  archiveFile_.clear();
  dialogThemeBitmap_.LoadFromResourceName("INSTALLTHEME1");
  CurrentInstall = this;
  SetPathInstall(this);
  StoreDestDirType(StandardPathSpecifiers().FindByClass<TpsProgramFiles>());
  defaultDestDirType_ = true;
  destDir_ = "\\MyApplication";
  allowChangeDir_ = true;
  groupName_ = "Main";
  if (!InState(csDesigning)) {
    // The handler captures this object, so the destructor has to put the saved one back.
    savedOnException_ = Application->OnException;
    Application->OnException = [this](TObject* sender, const std::exception& e) { HandleException(sender, e); };
  }
}

TCustomInstall::~TCustomInstall() {
  if (CurrentInstall == this) {
    CurrentInstall = nullptr;
    SetPathInstall(nullptr);
  }
  if (!InState(csDesigning)) {
    Application->OnException = savedOnException_;
    // Notification sets mainForm_ to null when the form goes first, so the pointer is not used
    // after that.
    if (mainForm_ != nullptr && !mainForm_->InState(csDestroying) && savedOnActivate_)
      mainForm_->OnActivate = savedOnActivate_;
  }
  // The batch removes the program's temporary copy once the program has let go of it. A run that ends
  // without its cleanup (it failed, or ended before it began) hands the copy to a waiting loading
  // program all the same, unless the copy must stay.
  if (runCleanupBatch_) os::StartHidden(Quoted(cleanupBatch_));
  else if (!copySettled_ && RunsFromLoadersCopy()) HandCopyToLoader(ExtractFilePath(os::ModuleFileName()));
}

void TCustomInstall::SetAutoMaximizeWindow(bool value) {
  autoMaximizeWindow_ = value;
  // Maximizing and hiding the main form exclude each other, and the one switched on last wins.
  // While loading, both values are taken as stored, whatever their order.
  if (value && !Loading()) hideMainForm_ = false;
}

void TCustomInstall::SetHideMainForm(bool value) {
  hideMainForm_ = value;
  if (value && !Loading()) autoMaximizeWindow_ = false;
}

void TCustomInstall::SetDistributeType(TDistributeType value) {
  // A stored value is taken unchecked, since the net location may not have been read yet.
  if (!Loading()) {
    if (!InState(csDesigning)) throw IEInstall("DistributeType can only be set at design-time");
    if (netLocation_ == nullptr && value != dtTraditional)
      throw IEInstallNetLocNil("Must assign a net location via the NetLocation property before you can set the distribute type");
  }
  distributeType_ = value;
}

void TCustomInstall::SetNetLocation(TComponent* value) {
  TFileContainer::SetNetLocation(value);
  // Keeps the rule of SetDistributeType: without a net location only the traditional type is
  // possible.
  if (value == nullptr) distributeType_ = dtTraditional;
}

void TCustomInstall::SetUseLoadingProgram(bool value) {
  useLoadingProgram_ = value;
  // Switching the loading program on puts the archive back to the main archive file with no name
  // of its own. While loading, the stored values stand.
  if (value && !Loading()) {
    StoreArchiveFileType(StandardPathSpecifiers().FindByClass<TpsMainArchiveFile>());
    archiveFile_.clear();
  }
}

void TCustomInstall::SetPresetupFiles(const TStrings& files) {
  // Blank entries are dropped, the others kept untrimmed. The separate list also allows the
  // argument to be presetupFiles_ itself.
  TStringList kept;
  for (int i = 0; i < files.Count(); ++i)
    if (!Trim(files.Get(i)).empty()) kept.Add(files.Get(i));
  presetupFiles_.Assign(&kept);
}

void TCustomInstall::AddPresetupFile(const std::string& path, bool checkDuplicates) {
  // Only the file names are compared: after C:\A\setup.dll, D:\B\setup.dll is a duplicate and the
  // first one stays.
  if (checkDuplicates)
    for (int i = 0; i < presetupFiles_.Count(); ++i)
      if (SameText(ExtractFileName(presetupFiles_.Get(i)), ExtractFileName(path))) return;
  presetupFiles_.Add(path);
}

void TCustomInstall::ParseCommandLine() { ParseCommandLine(os::CommandLineArguments()); }

void TCustomInstall::ParseCommandLine(const std::vector<std::string>& parameters) {
  // The source folder follows the switches also when a parameter is invalid.
  const ScopeExit source([&] { sourceDir_ = commandLine_.SourceDir(SourceDirectory()); });
  commandLine_.Parse(parameters);
}

std::string TCustomInstall::SourceDirectory() const {
  return WithoutTrailingBackslash(ExtractFilePath(os::ModuleFileName()));
}

std::optional<std::string> TCustomInstall::SelfExtractorName() const { return commandLine_.SelfExtractorName(); }

void TCustomInstall::Loaded() {
  TFileContainer::Loaded();
  if (!InState(csDesigning)) {
    try {
      ParseCommandLine();
    } catch (const IECommandLine&) {
      // Puts the quiet mode and the log into force before the error travels on, so that a quiet
      // run answers its message boxes unseen.
      StartUnattended();
      throw;
    }
    if (CommandFlag(cmdDebug) && (!CommandFlag(cmdSource) || Trim(CommandArg(cmdSource)).empty()))
      throw IEInstall(
          "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d \"-sC:\\My Build\"");
  }
  // At design time ParseCommandLine has not run, so the folder is set here.
  sourceDir_ = commandLine_.SourceDir(SourceDirectory());
  // Elevation comes before the lock: this process waits for the elevated run, which must be able
  // to take the lock itself. When either step ends the run, it has already called Terminate.
  if (!InState(csDesigning) && (StartElevated() || !TakeInstallationLock())) return;
  // Must precede StartUnattended, which reads the record through this key.
  InstallRecordKey = OpenInstallRecord(false);
  if (!InState(csDesigning)) StartUnattended();
  if (!InState(csDesigning) && ChangesMachine()) {
    SettleUnpackedCopies();
    RecoverJournal();
  }
  std::string stored;
  if (GetStoredLocalFile(stored)) localFile_ = stored;

  mainForm_ = Application->MainForm();
  // A form that owns the component stands in for a missing main form. Having neither is an error
  // only for an automatic run, which starts on the form's activation.
  if (mainForm_ == nullptr) mainForm_ = dynamic_cast<TCustomForm*>(Owner());
  if (mainForm_ == nullptr && runAutomatic_)
    throw IEInstall(
        "Application.MainForm is undefined and the TInstall is not on a form. Therefore, therefore the TInstall "
        "can't run the installation automatically");

  SetCurrentInstallType(itAlways);
  // The first offered type in this order wins: with only full and custom offered, itFull is
  // chosen. With none of the four, itAlways remains.
  for (TInstallType type : {itDefault, itCompact, itFull, itCustom}) {
    if (InSet(installTypes_, type)) {
      SetCurrentInstallType(type);
      break;
    }
  }

  if (InState(csDesigning)) return;
  // The first switch found decides, and each mode replaces the normal start: the main form is not
  // hooked.
  if (CommandFlag(cmdBuild)) return RunBuildMode();
  if (CommandFlag(cmdFloppies)) return TransferToFloppies("a:");
  if (CommandFlag(cmdUninstall)) return RunUninstallMode();
  if (CommandFlag(cmdReboot)) {
    // The continuation is the whole of this start: no second installation follows it.
    ContinueAfterReboot();
    Application->Terminate();
    return;
  }
  if (mainForm_ != nullptr) AttachMainForm(mainForm_);
}

bool TCustomInstall::StartElevated() {
  // A run already marked as elevated does not ask again, so a start that brings no rights cannot
  // repeat itself without end.
  if (!ChangesMachine() || CommandFlag(cmdElevated)) return false;
  const std::optional<os::VersionInfo> version = os::WindowsVersion();
  // Platform 2 with major version 6 is Windows Vista, the first with elevation prompts. Older
  // systems go on as they are.
  if (!version || version->platformId != 2 || version->major < 6 || os::ProcessElevated() != false) return false;
  StartUnattended();
  LogLine("no administrator rights: the program starts again with them");
  const std::string parameters = commandLine_.Restated();
  // The new run writes to the same log.
  const std::string log = RunLogPath();
  // Closed before the new process starts, as that one writes to the same file; reopened once it
  // has ended.
  CloseRunLog();
  const std::optional<std::uint32_t> code = os::RunElevatedAndWait(os::ModuleFileName(), parameters + "-a");
  // Read at once, before reopening the log can change the last error.
  const std::uint32_t error = os::LastError();
  if (!log.empty()) {
    // A log that cannot be reopened does not stop the run.
    try {
      OpenRunLog(log);
    } catch (const Exception&) {
    }
  }
  // Three outcomes: an exit code means the new run took place, a cancelled start means the user
  // refused, and any other error lets this process go on without the rights.
  if (!code && error != os::kErrorCancelled) {
    LogLine("cannot start with administrator rights (error " + std::to_string(error) + "): the run goes on without");
    return false;
  }
  if (code) {
    copySettled_ = true;  // the new run has settled the loading program's copy
    LogLine("the run with administrator rights ended");
    // Whoever started this program gets the exit code of the run that did the work.
    Application->SetExitCode(int(*code));
  } else {
    LogLine("cancelled: the user refused administrator rights");
    Application->SetExitCode(kExitCancelled);
  }
  Application->Terminate();
  return true;
}

bool TCustomInstall::TakeInstallationLock() {
  if (!ChangesMachine()) return true;
  const bool continuation = CommandFlag(cmdReboot);
  // The continuation after a restart waits as long as it takes; any other run tries once and gives
  // up.
  installationLock_ = os::SystemLock::Take("TavelockInstallation", continuation ? os::SystemLock::kForever : 0);
  // A system that has no such locks at all does not stop the run.
  const std::uint32_t error = os::LastError();
  if (installationLock_ || (error != os::kErrorTimeout && error != os::kErrorAccessDenied)) return true;
  // Called before the message box, so that a quiet run logs and answers it instead of waiting for
  // a user.
  StartUnattended();
  LogLine("another installation is in progress: this one ends");
  Application->MessageBox(
      TranslateString("Another installation is in progress. Wait until it has finished, then start this one again."),
      Application->Title(), MB_OK | MB_ICONSTOP);
  Application->SetExitCode(kExitAnotherInstallation);
  Application->Terminate();
  return false;
}

void TCustomInstall::AttachMainForm(TCustomForm* form) {
  mainForm_ = form;
  activated_ = false;
  savedOnActivate_ = form->OnActivate;
  form->OnActivate = [this](TObject*) { MainFormActivated(); };
  // Asks the form to report its destruction, upon which Notification clears mainForm_.
  form->FreeNotification(this);
  if (hideMainForm_) {
    form->SetPosition(poDesigned);  // centring it on the screen would bring it back
    // The form is moved away rather than hidden, so its activation still comes and can start the
    // installation. A form of 400 x 300 goes to (-800, -600), with its right edge at -400.
    form->SetBounds(-2 * form->Width(), -2 * form->Height(), form->Width(), form->Height());
  }
}

void TCustomInstall::StartUnattended() {
  bool quiet = CommandFlag(cmdQuiet);
  std::string log = CommandFlag(cmdLog) ? CommandArg(cmdLog) : std::string();
  // The continuation after a restart takes both from the run that asked for it.
  if (const TInstallRecord record(InstallRecordKey); CommandFlag(cmdReboot) && record.Exists()) {
    quiet = quiet || record.Quiet();
    // A log named on the command line goes before the recorded one; quiet holds if either asks for
    // it.
    if (log.empty()) log = record.Log();
    // Written back so that later checks of the flag see the recorded choice too.
    commandLine_.SetFlag(cmdQuiet, quiet);
  }
  if (quiet) {
    Application->SetShowMainForm(false);
    // TApplication::MessageBox calls this handler first and returns its answer without showing a
    // window.
    Application->OnMessageBox = [](const std::string& text, const std::string&, unsigned flags) {
      const int answer = UnattendedAnswer(flags);
      LogLine("message: " + text + " (answered " + std::to_string(answer) + ")");
      return answer;
    };
  }
  if (Trim(log).empty()) return;
  OpenRunLog(log);
  LogLine("start: " + os::ModuleFileName());
  std::string line;
  // Each parameter is quoted, so one with spaces stays recognisable: "-x" "C:\My Dir".
  for (const std::string& parameter : os::CommandLineArguments())
    line += (line.empty() ? "\"" : " \"") + parameter + "\"";
  LogLine("command line: " + line);
  const std::optional<os::VersionInfo> version = os::WindowsVersion();
  LogLine("platform: " + (version ? std::to_string(version->platformId) + ", " + std::to_string(version->major) + "." +
                                        std::to_string(version->minor) + " build " + std::to_string(version->build)
                                  : std::string("unknown")));
}

void TCustomInstall::MainFormActivated() {
  // Windows activates the form each time the user comes back to it; the flag lets the installation
  // start only once.
  if (activated_) return;
  if (savedOnActivate_) savedOnActivate_(Owner());
  activated_ = true;
  if (autoMaximizeWindow_ && mainForm_ != nullptr) {
    mainForm_->SetWindowState(wsMaximized);
    mainForm_->Invalidate();
  }
  if (!runAutomatic_) return;
  // The form's own handler goes back before the installation starts. If it had none, ours stays
  // and returns at once, since activated_ is set.
  if (savedOnActivate_ && mainForm_ != nullptr && Owner() != nullptr && !Owner()->InState(csDestroying))
    mainForm_->OnActivate = savedOnActivate_;
  Install();
}

void TCustomInstall::Notification(TComponent* component, TOperation operation) {
  // Worked out before the inherited call, which may already clear the net location.
  const bool location = operation == TOperation::opRemove && component != nullptr && component == NetLocation();
  TFileContainer::Notification(component, operation);
  if (operation == TOperation::opRemove && component == mainForm_) mainForm_ = nullptr;
  // Goes through the setter so that the distribute type falls back to traditional as well.
  if (location) SetNetLocation(nullptr);
}


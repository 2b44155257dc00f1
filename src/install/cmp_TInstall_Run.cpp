// One installation from start to end, the reboot, the clean-up of the loading program's copy, and the
// handling of failures during a run.
#include <cstring>

#include "archive/types_Distribution.h"
#include "classlib/Forms.h"
#include "classlib/Streams.h"
#include "classlib/SysUtils.h"
#include "install/cmp_TInstall.h"
#include "net/cmp_TNetInstallLocation.h"
#include "os/os.h"
#include "os/os_digest.h"
#include "os/scope_exit.h"
#include "support/routines_API.h"
#include "support/routines_Log.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"

TDateTime RunStartTime = 0;

int ExitCodeOf(const std::exception& e) {
  if (dynamic_cast<const IECommandLine*>(&e) != nullptr) return kExitBadCommandLine;
  if (dynamic_cast<const EAIUserAbort*>(&e) != nullptr || dynamic_cast<const EAbort*>(&e) != nullptr ||
      dynamic_cast<const EtcAborted*>(&e) != nullptr || dynamic_cast<const IEInstallCancelled*>(&e) != nullptr)
    return kExitCancelled;
  return kExitFailed;
}

void NoteOutcome(int exitCode) {
  const int current = Application->ExitCode();
  const bool failed = current != kExitSuccess && current != kExitRestartNeeded;
  if (failed || (exitCode == kExitSuccess) || (exitCode == kExitRestartNeeded && current != kExitSuccess)) return;
  Application->SetExitCode(exitCode);
}

void NoteFailure(const std::exception& e) {
  const int code = ExitCodeOf(e);
  NoteOutcome(code);
  LogLine(std::string(code == kExitCancelled ? "cancelled: " : "failed: ") + e.what());
}

void NoteCurrentFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    NoteFailure(e);
  } catch (...) {
    NoteOutcome(kExitFailed);
  }
}

std::string TCustomInstall::LoadingProgramPath() const {
  if (CommandFlag(cmdSelfExtract)) return const_cast<TCustomInstall*>(this)->GetArchiveFile();
  if (useLoadingProgram_) {
    const std::vector<std::string> parameters = os::CommandLineArguments();
    return WithTrailingBackslash(sourceDir_) + (parameters.size() >= 2 ? parameters[1] : std::string());
  }
  return os::ModuleFileName();
}

namespace {

// The registry's writes go into the journal of the run in progress.
void JournalRegistryWrite(int root, const std::string& key, const std::string& ident) {
  if (CurrentInstall != nullptr && CurrentInstall->Journal() != nullptr)
    CurrentInstall->Journal()->RegistryValue(root, key, ident);
}

// Undoes Journal; what cannot be undone stays in it for the next run, and the log says so. Raises
// nothing: the run's own outcome is what counts.
void UndoJournal(TInstallJournal& journal) {
  try {
    if (!journal.RollBack()) LogLine("some changes could not be undone: the journal keeps them for the next run");
  } catch (const std::exception& e) {
    LogLine(std::string("the undo stopped: ") + e.what() + "; the journal keeps the rest for the next run");
  }
}

}  // namespace

void TCustomInstall::RecoverJournal() {
  TInstallJournal journal(information_.ProductName());
  if (!journal.Exists()) return;
  LogLine("an earlier installation of " + information_.ProductName() + " was cut off: its changes are undone first");
  UndoJournal(journal);
}

void TCustomInstall::Install() {
  // Only scripts/bench runs without the journal, to measure what it costs.
  if (!os::EnvironmentFlag("TVK_BENCH_WITHOUT_JOURNAL"))
    journal_ = std::make_unique<TInstallJournal>(information_.ProductName());
  BeforeRegistryWrite = JournalRegistryWrite;
  const ScopeExit noJournal([this] {
    BeforeRegistryWrite = nullptr;
    journal_.reset();
  });
  try {
    RunInstallation();
  } catch (...) {
    // A failed or cancelled run leaves the machine as it found it.
    LogLine("the installation did not finish: its changes are undone");
    BeforeRegistryWrite = nullptr;
    if (journal_) UndoJournal(*journal_);
    throw;
  }
}

void TCustomInstall::RunInstallation() {
  RunStartTime = os::Now();
  RaiseRegistrationErrors = false;
  while (DeferredRegistrations().Count() > 0) DeferredRegistrations().Remove(DeferredRegistrations().Items(0));
  unfinishedCount_ = 0;
  runCleanupBatch_ = false;
  installing_ = true;
  userAbort_ = false;
  NetDownloadAborted = false;

  if (useLoadingProgram_ && !CommandFlag(cmdSource))
    throw IEInstall(
        "The path of the loading program was not passed correctly. If you are running your install project in the "
        "IDE, then you need to add two command line parameters. In Run | Parameters | \"Run Parameters\", type in: "
        "-d \"-sBUILDPATH\" where BUILDPATH is the path into which you built the distributables. Example: -d "
        "\"-sC:\\My Build\".");
  InstallRecordKey = OpenInstallRecord(true);
  ClearUnfinishedList();
  ForgetPendingReplacements();
  if (CommandFlag(cmdSelfExtract)) {
    const std::string selfExtractor = GetArchiveFile();
    const TExtractionInfo info = ReadExtractionInfo(selfExtractor);
    // A web distribution carries no "files.1": everything comes from the server.
    const bool filesNeeded = DistributeType() != dtWeb;
    if (filesNeeded && info.filesStart == 0 && info.filesEnd == 0)
      throw IEInstall(
          "Could not read the extraction info from the archive file %s when trying to find the correct offset into "
          "the self extracting file",
          {selfExtractor});
    SharedArchiveEngine->SetOffset(info.filesStart);
  }
  ReadArchiveInfo();
  if (OnAfterInitialized) OnAfterInitialized(this);
  for (int code : kBroadcastsBeforeObjects) Broadcast(this, code, nullptr);

  TFileContainer::Install();

  for (int i = 0; i < DeferredRegistrations().Count(); ++i) DeferredRegistrations().Items(i)->RegisterActiveX();
  RegisterProduct();
  if (unfinishedCount_ > 0 || Reboot()) RegisterRunOnce();
  // Every change is made: a run that waits for a restart leaves the replacements to the continuation,
  // which checks them.
  if (journal_) journal_->Commit();
  const bool rebootNeeded = Reboot();
  if (rebootNeeded) {
    NoteOutcome(kExitRestartNeeded);
    LogLine("the installation finishes at the next start of Windows");
    Broadcast(this, bcRebootRequested, nullptr);
    if (OnBeforeReboot) OnBeforeReboot(this, reboot_);
  }
  if (Reboot()) {
    SaveLanguage();
    FlushInstallRecord();
    // An unattended run never restarts the machine under its user: its exit code asks for the restart.
    if (CommandFlag(cmdQuiet)) LogLine("no restart from a quiet run: exit code 3010 asks for one");
    else RebootWindows();
    Application->Terminate();
  }
  // The record, the Unfinished list and the RunOnce entry wait for the run after the restart.
  if (rebootNeeded) {
    if (!Reboot()) FlushInstallRecord();  // the restart is the user's now
    Application->Terminate();
    return;
  }
  FinishRun();
}

void TCustomInstall::FinishRun() {
  LogLine("installed");
  NotifyGoodInstall();
  Cleanup();
  RemoveInstallRecord();
  if (RunAutomatic()) Shutdown();
  RunFilesAfterInstall();
  installing_ = false;
}

void TCustomInstall::ReadArchiveInfo() {
  if (infoRead_) return;
  if (OnBeforeReadArchiveInfo) OnBeforeReadArchiveInfo(this);
  Broadcast(this, bcBeforeReadArchiveInfo, nullptr);
  const THourGlass busy(mainForm_);
  try {
    BroadcastMessage("Reading file information...");
    TFileContainer::ReadArchiveInfo();
    if (DistributeType() != dtTraditional) ReadRemoteFileList();
  } catch (...) {
    BroadcastRefresh();
    throw;
  }
  BroadcastRefresh();
  infoRead_ = true;
  if (OnAfterReadArchiveInfo) OnAfterReadArchiveInfo(this);
  Broadcast(this, bcAfterReadArchiveInfo, nullptr);
}

void TCustomInstall::ReadRemoteFileList() {
  auto* location = dynamic_cast<TCustomNetInstallLocation*>(NetLocation());
  if (location == nullptr) throw IEFileRel_NoNetLocation("Could not find a net install location for %s", {Name()});
  const std::string local = TempFileName(true);
  const ScopeExit remove([&] { os::DeleteFile(local); });
  DownloadVerified(*location, TVK_FILE_LIST, local);
  if (NetDownloadAborted) throw EAIUserAbort();
  TFileStream list(local, fmOpenRead | fmShareDenyWrite);
  const auto fail = [&] { throw IEInstall("Cannot read the remote list of files: %s", {local}); };
  std::int32_t count = 0;
  if (list.Read(&count, 4) != 4) fail();
  char bytes[TFileInfoRecord::kSize];
  TCustomInstallFileList& files = AllInstallFiles();
  for (std::int32_t n = 0; n < count; ++n) {
    if (list.Read(bytes, sizeof bytes) != std::int64_t(sizeof bytes)) fail();
    const TFileInfoRecord record = TFileInfoRecord::Parse(bytes);
    for (int i = 0; i < files.Count(); ++i)
      if (SameText(files.Items(i)->Name(), record.Name)) {
        files.Items(i)->ReadInfoRecord(record);
        break;
      }
  }
}

const TDigestList* TCustomInstall::DownloadDigests() { return downloadVerifier_.Digests(); }

void TCustomInstall::DownloadVerified(TCustomNetInstallLocation& location, const std::string& remoteFile,
                                      const std::string& localFile) {
  downloadVerifier_.Download(location, remoteFile, localFile);
}

bool TCustomInstall::KeptDownloadIsGood(const std::string& mirrored, const std::string& localFile) {
  return downloadVerifier_.KeptCopyIsGood(mirrored, localFile);
}

void TCustomInstall::NotifyGoodInstall() {
  if (OnBeforeNotifyGoodInstall) OnBeforeNotifyGoodInstall(this);
  Broadcast(this, bcGoodInstall, nullptr);
  Broadcast(this, bcGoodInstallAfter, nullptr);
  if (OnAfterNotifyGoodInstall) OnAfterNotifyGoodInstall(this);
}

void TCustomInstall::NotifyBadInstall() {
  if (OnBeforeNotifyBadInstall) OnBeforeNotifyBadInstall(this);
  Broadcast(this, bcBadInstall, nullptr);
  Broadcast(this, bcBadInstallAfter, nullptr);
  if (OnAfterNotifyBadInstall) OnAfterNotifyBadInstall(this);
}

bool TCustomInstall::RunsFromLoadersCopy() const {
  return useLoadingProgram_ && !CommandFlag(cmdDebug) && CommandFlag(cmdCleanup) && !InState(csDesigning);
}

void TCustomInstall::Cleanup() {
  if (!RunsFromLoadersCopy()) return;
  bool go = true;
  if (OnBeforeCleanup) OnBeforeCleanup(this, go);
  if (!go) {
    copySettled_ = true;
    return;
  }
  const std::string program = os::ModuleFileName();
  const std::string programDir = ExtractFilePath(program);
  for (int i = 0; i < presetupFiles_.Count(); ++i) os::DeleteFile(programDir + ExtractFileName(presetupFiles_.Get(i)));
  // A loading program that waits for the run (-w<its process id>) removes the copy once the run has
  // ended: it needs only a note that the run got this far. When it no longer runs (it was ended from
  // outside), or the note cannot be written, the batch does the work.
  if (HandCopyToLoader(programDir)) return;
  // Only a copy in the temporary directory takes its folder with it.
  const std::string folder = WithoutTrailingBackslash(programDir);
  const std::string temp = WithTrailingBackslash(os::TempPath().value_or(""));
  std::vector<std::string> folders;
  if (temp.size() > 1 && folder.size() > temp.size() && SameText(folder.substr(0, temp.size()), temp))
    folders.push_back(folder);
  ScheduleProgramRemoval(program, folders, true);
}

namespace {

bool IsUnpackedCopyName(const std::string& name) {
  const std::string prefix = TVK_UNPACKED_PREFIX;
  if (name.size() != prefix.size() + TVK_UNPACKED_DIGITS || !SameText(name.substr(0, prefix.size()), prefix))
    return false;
  return name.find_first_not_of("0123456789abcdefABCDEF", prefix.size()) == std::string::npos;
}

}  // namespace

void TCustomInstall::SettleUnpackedCopies() {
  const std::string ownFolder = WithoutTrailingBackslash(ExtractFilePath(os::ModuleFileName()));
  if (RunsFromLoadersCopy()) {
    // The continuation has come: its copy no longer waits.
    if (CommandFlag(cmdReboot)) os::DeleteFile(ownFolder + "\\" TVK_RESTART_MARK);
    runningMark_ = os::File::Open(ownFolder + "\\" TVK_RUNNING_MARK, os::Access::Read, os::Share::DenyWrite,
                                  os::Disposition::OpenAlways);
  }
  const std::string temp = os::TempPath().value_or("");
  if (temp.empty()) return;
  for (const os::FindData& entry : os::FindFiles(temp + TVK_UNPACKED_PREFIX "*")) {
    const std::string folder = temp + entry.name;
    const std::string mark = folder + "\\" TVK_RUNNING_MARK;
    if (!entry.directory || !IsUnpackedCopyName(entry.name) || SameText(folder, ownFolder) ||
        os::FileExists(folder + "\\" TVK_RESTART_MARK))
      continue;
    // A loading program ended between making its folder and its mark leaves the folder empty: once it is
    // older than any start takes, it goes (a folder that holds anything stays).
    if (!os::FileExists(mark)) {
      constexpr TDateTime kStartTakes = 10.0 / 86400;
      if (os::Now() - entry.lastWrite > kStartTakes && os::RemoveDirectory(folder))
        LogLine("removed " + folder + ", left empty by a run that has ended");
      continue;
    }
    // Opened alone, the mark shows that no run holds it, and no run takes it meanwhile. It goes last, once
    // the rest has: a copy that cannot be removed whole now is tried again by a later run. The loading
    // program unpacks files only, no folders.
    os::File alone = os::File::Open(mark, os::Access::Read, os::Share::Exclusive, os::Disposition::OpenExisting);
    if (!alone) continue;
    bool whole = true;
    for (const os::FindData& file : os::FindFiles(folder + "\\*"))
      if (!SameText(file.name, TVK_RUNNING_MARK)) whole = os::DeleteFile(folder + "\\" + file.name) && whole;
    alone.Close();
    if (whole && os::DeleteFile(mark) && os::RemoveDirectory(folder))
      LogLine("removed " + folder + ", left by a run that has ended");
  }
}

bool TCustomInstall::LoaderStillWaits() const {
  std::int64_t id = 0;
  return TryStrToInt(CommandArg(cmdLoaderWaits), id) && id > 0 && os::ProcessRunning(std::uint32_t(id));
}

bool TCustomInstall::HandCopyToLoader(const std::string& programDir) {
  if (!CommandFlag(cmdLoaderWaits) || !LoaderStillWaits() ||
      !os::File::Open(programDir + TVK_CLEANED_UP_NOTE, os::Access::Write, os::Share::DenyNone,
                      os::Disposition::CreateAlways))
    return false;
  copySettled_ = true;
  return true;
}

void TCustomInstall::ScheduleProgramRemoval(const std::string& program, const std::vector<std::string>& folders,
                                            bool trees) {
  copySettled_ = true;
  cleanupBatch_ = NewTempFile(".bat");
  const bool windows95 = WindowsPlatform() == 1;
  // The NT family's interpreter reads the batch in the console's code page, but expands "%~dp0", the
  // batch's own folder, whole: a name below Temp (in the user's profile, so in any script) is written
  // from there. What is still not ASCII is left to os::BatchFileText.
  const std::string batchFolder = ExtractFilePath(cleanupBatch_);
  const auto named = [&](const std::string& path) {
    if (windows95 || path.size() <= batchFolder.size() || path.compare(0, batchFolder.size(), batchFolder) != 0)
      return Quoted(path);
    return Quoted("%~dp0" + path.substr(batchFolder.size()));
  };
  TStringList lines;
  // The batch starts while the program is still ending, and a running program cannot be erased: it
  // tries again until the program is gone, for at most about two minutes. The 95 family's
  // COMMAND.COM has no arithmetic: it counts 12 rounds of 10 tries in growing strings, and waits with
  // CHOICE where that is installed.
  lines.Add("@ECHO OFF");
  lines.Add(windows95 ? "SET TVKROUNDS=" : "SET TVKTRIES=0");
  if (windows95) lines.Add("SET TVKTRIES=");
  lines.Add(":Repeat");
  lines.Add("ERASE " + named(program) + (windows95 ? " >NUL" : " >NUL 2>&1"));
  if (windows95) {
    lines.Add("IF NOT EXIST " + named(program) + " GOTO Gone");
    lines.Add("SET TVKTRIES=%TVKTRIES%x");
    lines.Add("IF NOT \"%TVKTRIES%\"==\"xxxxxxxxxx\" GOTO Wait");
    lines.Add("SET TVKTRIES=");
    lines.Add("SET TVKROUNDS=%TVKROUNDS%x");
    lines.Add("IF \"%TVKROUNDS%\"==\"xxxxxxxxxxxx\" GOTO Gone");
    lines.Add(":Wait");
    lines.Add("CHOICE /C:N /T:N,1 >NUL");
    lines.Add("GOTO Repeat");
    lines.Add(":Gone");
    lines.Add("SET TVKTRIES=");
    lines.Add("SET TVKROUNDS=");
  } else {
    lines.Add("IF NOT EXIST " + named(program) + " GOTO Gone");
    lines.Add("SET /A TVKTRIES+=1");
    lines.Add("IF %TVKTRIES% GEQ 130 GOTO Gone");
    // The program is usually gone within moments: the first ten tries wait one echo, the rest a second.
    lines.Add("IF %TVKTRIES% LEQ 10 GOTO Soon");
    lines.Add("PING -n 2 127.0.0.1 >NUL");
    lines.Add("GOTO Repeat");
    lines.Add(":Soon");
    lines.Add("PING -n 1 127.0.0.1 >NUL");
    lines.Add("GOTO Repeat");
    lines.Add(":Gone");
  }
  // NT has no DELTREE; an RMDIR that finds its folder not empty leaves it.
  for (const std::string& folder : folders)
    lines.Add(trees ? (windows95 ? "DELTREE /Y " : "RMDIR /S /Q ") + named(folder)
                    : "RMDIR " + named(folder) + (windows95 ? " >NUL" : " >NUL 2>&1"));
  // Only the Windows 95 family makes a .PIF for a batch file.
  lines.Add("ERASE " + named(ChangeFileExt(cleanupBatch_, ".PIF")) + (windows95 ? "" : " >NUL 2>&1"));
  lines.Add("ERASE " + named(cleanupBatch_));
  SaveBatchFile(lines, cleanupBatch_);
  runCleanupBatch_ = true;
}

void TCustomInstall::RunFilesAfterInstall() {
  TCustomInstallFileList& files = AllInstallFiles();
  for (int i = 0; i < files.Count(); ++i) {
    TCustomInstallFile* file = files.Items(i);
    if (!file->RunAfterInstall()) continue;
    bool defaultAction = true;
    if (OnBeforeRunFile) OnBeforeRunFile(this, file, defaultAction);
    if (defaultAction)
      os::WinExec("\"" + WithTrailingBackslash(file->GetDestDir()) + file->DestName() + "\"", 1 /* SW_SHOWNORMAL */);
  }
}

void TCustomInstall::RebootWindows() {
  const int platform = WindowsPlatform();
  const bool restarted = (platform == 1 || platform == 2) && os::RestartWindows(platform == 2);
  if (restarted) return;
  if (OnFailedReboot) OnFailedReboot(this);
  else Application->MessageBox(TranslateString("Could not reboot windows. Please manually reboot windows."),
                               Application->Title(), MB_OK | MB_ICONSTOP);
}

bool TCustomInstall::Shutdown() {
  bool quitOut = true;
  if (OnBeforeShutdown) OnBeforeShutdown(this, quitOut);
  if (quitOut) Application->Terminate();
  return !quitOut;
}

bool TCustomInstall::QueryUserAbort() {
  bool quitOut = true;
  if (OnUserAbort) OnUserAbort(this, quitOut);
  return quitOut;
}

bool TCustomInstall::UserAbort() {
  if (!QueryUserAbort()) return false;
  userAbort_ = true;
  NetDownloadAborted = true;
  return true;
}

void TCustomInstall::HandleException(TObject* sender, const std::exception& e) {
  NoteFailure(e);
  if (!installing_) {
    Application->ShowException(e);
    return;
  }
  installing_ = false;
  if (dynamic_cast<const EAIUserAbort*>(&e) != nullptr) {
    try {
      NotifyBadInstall();
      Cleanup();
      RemoveInstallRecord();
      if (RunAutomatic()) Shutdown();
    } catch (...) {
      if (RunAutomatic()) Application->Terminate();
    }
    return;
  }
  // The original error is what the user must see, even when the bad-install notification fails.
  try {
    NotifyBadInstall();
  } catch (...) {
  }
  try {
    Application->ShowException(e);
    Shutdown();
  } catch (...) {
    if (RunAutomatic()) Application->Terminate();
  }
}

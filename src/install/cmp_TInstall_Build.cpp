// The program as its own build tool (-b) and the copy of a distribution onto floppies (-f): the events
// and the order of the steps; TSetupBuilder and TSelfExtractor write the files.
#include <string>

#include "classlib/Forms.h"
#include "install/cmp_TInstall.h"
#include "install/cmp_TInstall_SelfExtractor.h"
#include "install/cmp_TInstall_SetupBuilder.h"
#include "os/os.h"
#include "os/scope_exit.h"
#include "support/routines_API.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"

// The failure is handed to NoteFailure first, because the message box holds the program until the
// user closes it.
void ReportModeFailure(const Exception& e) {
  NoteFailure(e);
  Application->MessageBox(e.Message(), Application->Title(), MB_OK);
}

namespace {

// Where the kit is installed: a subkey of its own, so that removing the last install record keeps it.
constexpr char kKitKey[] = "\\SOFTWARE\\Tavelock\\Kit";

// The three results differ only in where net files go: dtWeb forces files onto the net,
// dtTraditionalNet forces nothing, and dtTraditional takes the default branch, which forces net
// files to be local.
unsigned BuildOptions(TDistributeType type) {
  switch (type) {
    case dtWeb: return coRelocateArchives | coBuild | coForceFilesNet | coIncludeAll;
    case dtTraditionalNet: return coRelocateArchives | coBuild | coIncludeAll;
    default: return coRelocateArchives | coBuild | coForceNetFilesLocal | coIncludeAll;
  }
}

}  // namespace

// The registry value counts only while it names a directory that exists. A missing or blank value,
// or one left behind by a kit since removed, falls back to the source directory.
std::string TCustomInstall::KitDirectory() const {
  const std::string configured = Trim(ReadRegString(rrLocalMachine, kKitKey, "Directory", ""));
  return !configured.empty() && os::DirectoryExists(configured) ? configured : SourceDirectory();
}

void TCustomInstall::RunBuildMode() {
  try {
    const std::string info = WithTrailingBackslash(SourceDirectory()) + "BUILD.INF";
    if (!os::FileExists(info))
      throw IEInstall("Need to have a BUILD.INF file in this directory with the first line specifying the build directory");
    TStringList lines;
    lines.LoadFromFile(info);
    // An empty file loads as zero lines, so the count is checked before Strings(0) is read. Lines
    // after the first are ignored.
    if (lines.Count() == 0) throw IEInstall("Must be 1 line in BUILD.INF. This line should specify the build directory");
    // A project without a loading program builds too, just without a self-extractor.
    Build(os::ModuleFileName(), lines.Strings(0), useLoadingProgram_);
  } catch (const Exception& e) {
    ReportModeFailure(e);
  }
  // Outside the try, so the program ends after a finished build and after a reported failure
  // alike.
  Application->Terminate();
}

// The order matters: the setup archive is made first, the file archives next, then the digest
// list, which is added to the setup archive. The self-extractor comes last because it packs both
// archives as they stand at that moment.
void TCustomInstall::Build(const std::string& programPath, const std::string& buildDirectory, bool makeSelfExtractor) {
  // Checked before anything is written: the loader and the setup archive that a self-extractor is
  // made from are produced only when useLoadingProgram_ is set.
  if (makeSelfExtractor && !useLoadingProgram_)
    throw IEInstall("Cannot build a stand alone executable if the UseLoadingProgram property of the TInstall is set to False");
  const TSetupBuilder builder(buildDirectory, buildInfo_);
  serverFiles_ = TServerFileDigests();  // each build notes its own
  CopyLoadingProgram(buildDirectory, programPath);
  if (OnBeforeBuildArchives) OnBeforeBuildArchives(this);
  // The archives go to the build directory, whatever archive the install names for its runs.
  const TBuildTarget target{builder.Path(TVK_FILES_ARCHIVE), addToArchive_, false};
  // The file list is written inside the same callback because it takes its folder from
  // GetArchiveFile() and chooses files by the compress state of the Compress call just before it.
  BuildWith(target, [&] {
    Compress(BuildOptions(distributeType_));
    if (distributeType_ != dtTraditional) WriteFileList();
  });
  if (OnAfterBuildArchives) OnAfterBuildArchives(this);
  WriteDigestList(buildDirectory);
  if (makeSelfExtractor)
    MakeSelfExtractor(builder.Path(TVK_LOADER_FILE), builder.Path(TVK_SETUP_ARCHIVE), builder.Path(TVK_FILES_ARCHIVE));
}

// With a loading program, the executable goes packed into the setup archive and the loader is
// copied from the kit. Without one, the executable itself is copied, between its own pair of
// events.
void TCustomInstall::CopyLoadingProgram(const std::string& buildDirectory, const std::string& programPath) {
  const TSetupBuilder builder(buildDirectory, buildInfo_);
  if (useLoadingProgram_) {
    // Only a full disk is turned into advice for the user; other exceptions leave unchanged.
    try {
      CreateSetupArchive(buildDirectory, programPath);
    } catch (const EtcDiskFull&) {
      throw IEInstall(
          "The disk that you have specified has been determined to be either too full or is corrupt while trying to "
          "copy the SETUP.1 archive file. You should probably clear all files off of the drive. Minimally, you should "
          "leave enough space on the drive for the SETUP.1 archive file.");
    }
    builder.CopyLoader(KitDirectory());
    return;
  }
  if (OnBeforeCopyInstallProgram) OnBeforeCopyInstallProgram(this, programPath);
  builder.CopyProgram(programPath);
  if (OnAfterCopyInstallProgram) OnAfterCopyInstallProgram(this);
}

// A blank path is refused before the event, but the file's existence is tested after it, so a
// handler of OnBeforeCreateSetupArchive may still put the executable in place.
void TCustomInstall::CreateSetupArchive(const std::string& buildDirectory, const std::string& programPath) {
  if (Trim(programPath).empty()) throw IEInstall("Cannot create setup file. Executable is blank");
  if (OnBeforeCreateSetupArchive) OnBeforeCreateSetupArchive(this);
  if (!os::FileExists(programPath)) throw IEInstall("TInstall: Cannot find the executable file %s", {programPath});
  TSetupBuilder(buildDirectory, buildInfo_).PackSetupArchive(programPath, presetupFiles_);
  if (OnAfterCreateSetupArchive) OnAfterCreateSetupArchive(this);
}

// Marks left by an earlier build are cleared from the install's files first. Otherwise
// WriteFileList, which goes by the compress state, could list a file that this build did not
// compress.
void TCustomInstall::Compress(unsigned options) {
  TCustomInstallFileList& files = AllInstallFiles();
  for (int i = 0; i < files.Count(); ++i) {
    files.Items(i)->SetCompressState(0);
    files.Items(i)->SetInNetArchive(false);
  }
  TFileContainer::Compress(options);
}

// Writes a 32-bit count followed by that many records. Files with compress states 0, 1 and 2, for
// example, give a count of 2 and two records.
void TCustomInstall::WriteFileList() {
  const std::string dir = WithTrailingBackslash(ExtractFileDir(GetArchiveFile())) + NetArchivePath();
  CreateDirectoryPath(dir);
  // The files compressed into an archive of the server's.
  TCustomInstallFileList& files = AllInstallFiles();
  // Both loops use this one test, so the count at the head of the list agrees with the records
  // after it.
  auto listed = [](const TCustomInstallFile* file) { return file->CompressState() == 1 || file->CompressState() == 2; };
  std::int32_t count = 0;
  // A record holds 39 characters of a name: a longer one could never be matched when the list is read.
  for (int i = 0; i < files.Count(); ++i) {
    const TCustomInstallFile* file = files.Items(i);
    if (!listed(file)) continue;
    // Names are checked in the counting pass, before fmCreate empties the list, so a name that is
    // too long leaves an existing list as it was.
    if (file->Name().size() > TFileInfoRecord::kMaxName)
      throw IEInstall("The component name %s is longer than the %d characters a file list can hold",
                      {file->Name(), int(TFileInfoRecord::kMaxName)});
    ++count;
  }
  TFileStream list(WithTrailingBackslash(dir) + TVK_FILE_LIST, fmCreate);
  NoteServerFile(NetArchivePath() + "\\" + TVK_FILE_LIST, WithTrailingBackslash(dir) + TVK_FILE_LIST);
  list.WriteBuffer(&count, sizeof count);
  for (int i = 0; i < files.Count(); ++i)
    if (listed(files.Items(i))) files.Items(i)->WriteInfoRecord(list);
}

void TCustomInstall::NoteServerFile(const std::string& mirrored, const std::string& path) {
  serverFiles_.Note(mirrored, path);
}

// Needs the setup archive to exist already when a loading program is used; in Build,
// CopyLoadingProgram has made it by then.
void TCustomInstall::WriteDigestList(const std::string& buildDirectory) {
  const std::string path = serverFiles_.Write(buildDirectory);
  // In setup.1 it travels with the program, inside the signature of a self-extracting setup.exe.
  if (useLoadingProgram_) TSetupBuilder(buildDirectory, buildInfo_).AddToSetupArchive(path);
}

// Signing follows Make because a signature covers the contents of the file: changing setupExe
// after it was signed would make the signature invalid.
void TCustomInstall::MakeSelfExtractor(const std::string& setupExe, const std::string& setup1, const std::string& files1) {
  if (OnBeforeMakeSelfExtractor) OnBeforeMakeSelfExtractor(this);
  TSelfExtractor::Make(setupExe, setup1, files1);
  TSetupBuilder(ExtractFilePath(setupExe), buildInfo_).SignInPlace(setupExe);
  if (OnAfterMakeSelfExtractor) OnAfterMakeSelfExtractor(this);
}

// Ends the application whether the transfer succeeds, fails or is cancelled; cancelling is raised
// as an exception, like a failure.
void TCustomInstall::TransferToFloppies(const std::string& drive) {
  Screen->SetCursor(crHourGlass);
  Application->ProcessMessages();
  try {
    if (!CommandFlag(cmdSelfExtract))
      throw IEInstall(
          "Sorry... You can only transfer this installation to floppies through the self-extracting file. Usage "
          "example: setup.exe *TODISK");
    const TSelfExtractor selfExtractor(GetArchiveFile());
    BroadcastMessage("Transferring this installation to floppies. Please wait...");
    // The broadcast text is cleared on failure too, before the outer handler shows its message;
    // otherwise the waiting notice would stay up behind it.
    try {
      selfExtractor.WriteLoaderAndSetup(drive);
    } catch (...) {
      BroadcastMessage("");
      throw;
    }
    BroadcastMessage("");

    TTvlkCompress& engine = *SharedArchiveEngine;
    // Returning lets the engine go on with the next disk, while Cancel leaves by exception. The
    // busy cursor is put back only when copying continues.
    engine.OnNewDisk = [](TTvlkCompress*, int disk, std::string&) {
      const TCursor copying = Screen->Cursor();
      Screen->SetCursor(crDefault);
      if (Application->MessageBox(Format("Please insert disk %d", {disk}), Application->Title(),
                                  MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
        throw IEInstallCancelled("Aborted by user");
      Screen->SetCursor(copying);
    };
    userAbort_ = false;
    // Messages are processed before userAbort_ is tested, so a cancel the user has just clicked
    // takes effect in this same call.
    engine.OnStatus = [this](TTvlkCompress* e, const TlzhFileStats& stats) {
      if (OnTransferStatus) OnTransferStatus(e, stats);
      Application->ProcessMessages();
      if (userAbort_) throw IEInstallCancelled("Aborted by user");
    };
    // The engine is shared and the status handler holds this object, so both handlers are removed
    // on every path, before the outer catch reports a failure.
    const ScopeExit unhook([&] {
      engine.OnNewDisk = nullptr;
      engine.OnStatus = nullptr;
    });
    selfExtractor.SpanFilesArchive(engine, drive);
  } catch (const Exception& e) {
    ReportModeFailure(e);
  }
  Screen->SetCursor(crDefault);
  Application->ProcessMessages();
  Application->Terminate();
}

/*
 * Fills the build directory: packs setup.1, copies in the loading program or the program itself,
 * and signs. The methods share the directory and a reference to the build info, whose SignCode
 * switches signing on. PackSetupArchive starts the archive over, so AddToSetupArchive has to come
 * after it. Signing writes a separate copy first, which is then packed or moved over the original.
 */
#include "install/cmp_TInstall_SetupBuilder.h"

#include <memory>

#include "archive/types_Distribution.h"
#include "install/cmp_TInstallContainer_InstallFile.h"
#include "install/cmp_TInstallInformation.h"
#include "os/os.h"
#include "os/os_sign.h"
#include "os/scope_exit.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_API.h"
#include "support/routines_Strings.h"

namespace {

constexpr char kLoaderName[] = "TavelockLoadProgram.exe";

// Writes Source signed to Target with the build info's credentials: the PKCS#12 file CredentialsFile,
// opened with the password on the first line of PrivateKeyFile (an empty one when it names no file).
void SignProgram(const TBuildInfo& info, const std::string& source, const std::string& target) {
  const os::SignFailure failure = os::SignProgram(source, target, info.CredentialsFile, info.PrivateKeyFile);
  if (failure == os::SignFailure::None) return;
  std::string reason;
  switch (failure) {
    case os::SignFailure::Unavailable: reason = TranslateString("this system cannot sign"); break;
    case os::SignFailure::Reading: reason = TranslateString("cannot read the credentials or the password file"); break;
    case os::SignFailure::Credentials: reason = TranslateString("wrong password, or no PKCS#12 file"); break;
    case os::SignFailure::PrivateKey: reason = TranslateString("no certificate with a private key"); break;
    case os::SignFailure::Program: reason = TranslateString("not a Windows program, or unreadable"); break;
    case os::SignFailure::Signing: reason = TranslateString("the system refused to sign"); break;
    default: reason = TranslateString("cannot write the signed copy"); break;
  }
  throw IEInstall("Cannot sign %s with the credentials \"%s\": %s (error %x)",
                  {source, info.CredentialsFile, reason, std::int64_t(os::LastError())});
}

// Adds the file at Path to the archive, under its own name.
void PackInto(const std::string& archive, const std::string& path, TlzhCommand command) {
  std::unique_ptr<TCustomInstallFile> file(new TCustomInstallFile(nullptr));
  file->SetFileName(ExtractFileName(path));
  // The path is split into folder and name because the archive entry takes the name alone:
  // C:\Kit\Run.exe goes in as Run.exe.
  file->SetIncludeFromDir(WithoutTrailingBackslash(ExtractFilePath(path)));
  file->SetNet(false);
  file->SetAddToArchive(command);
  file->SetArchiveFileType(nullptr);
  file->SetArchiveFile(archive);
  file->Process(opCompress);
}

}  // namespace

TSetupBuilder::TSetupBuilder(const std::string& directory, const TBuildInfo& info)
    : directory_(WithTrailingBackslash(directory)), info_(info) {}

void TSetupBuilder::PackSetupArchive(const std::string& program, const TStrings& presetupFiles) const {
  const std::string archive = Path(TVK_SETUP_ARCHIVE);
  // A signed build packs a signed copy of the program, under its own name in a folder of its own.
  std::string packed = program, scratch;
  // Set up while scratch is still empty, which means nothing to remove, so it also cleans up when
  // SignProgram or PackInto throws. The file goes first, because a folder must be empty to be
  // removed.
  const ScopeExit removeScratch([&] {
    if (scratch.empty()) return;
    os::DeleteFile(packed);
    os::RemoveDirectory(scratch);
  });
  if (info_.SignCode) {
    // A folder that cannot be made fails as the signed copy that cannot be written.
    scratch = TempFileName(false);
    os::CreateDirectory(scratch);
    // PackInto names the entry after the file, so the signed copy needs the program's own name.
    packed = scratch + "\\" + ExtractFileName(program);
    SignProgram(info_, program, packed);
  }
  // The program starts setup.1 afresh with lzcOverwrite; the presetup files must follow with
  // lzcOnlyAdd, or each would replace what came before.
  PackInto(archive, packed, lzcOverwrite);
  for (int i = 0; i < presetupFiles.Count(); ++i) PackInto(archive, presetupFiles.Get(i), lzcOnlyAdd);
}

void TSetupBuilder::AddToSetupArchive(const std::string& path) const {
  PackInto(Path(TVK_SETUP_ARCHIVE), path, lzcOnlyAdd);
}

void TSetupBuilder::CopyLoader(const std::string& kitDirectory) const {
  const std::string loader = WithTrailingBackslash(kitDirectory) + kLoaderName;
  if (!os::FileExists(loader)) throw IEInstall("The loader program %s was not found", {loader});
  const std::string target = Path(TVK_LOADER_FILE);
  // The directory must exist by now: unlike CopyProgram, this method does not make it.
  if (!os::CopyFile(loader, target, false)) throw IEInstall("Cannot copy the loading program from %s to %s", {loader, target});
}

void TSetupBuilder::CopyProgram(const std::string& program) const {
  CreateDirectoryPath(WithoutTrailingBackslash(directory_));
  const std::string target = Path(ExtractFileName(program));
  if (!os::CopyFile(program, target, false))
    throw IEInstall("Cannot copy the installation application from %s to %s", {program, target});
}

void TSetupBuilder::SignInPlace(const std::string& path) const {
  if (!info_.SignCode) return;
  // The temporary file lies in the program's own folder, so the move stays on one volume. When no
  // name can be had, temp is empty, signing is skipped and the error below is thrown.
  const std::string temp = os::TempFileName(ExtractFilePath(path), "tvs", 0).value_or("");
  // Runs after success too, when the move has already taken the file away and nothing is left to
  // delete.
  const ScopeExit removeTemp([&] { os::DeleteFile(temp); });
  if (!temp.empty()) SignProgram(info_, path, temp);
  if (temp.empty() || !os::MoveFileReplacing(temp, path))
    throw IEInstall("Cannot sign %s: cannot replace it with its signed copy", {path});
}

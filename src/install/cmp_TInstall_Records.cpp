// The install component's side of the install record (TInstallRecord, over the process's
// InstallRecordKey): the RunOnce entry that starts the continuation after a restart, and the
// continuation itself.
#include "install/cmp_TInstall.h"
#include "install/cmp_TInstall_Record.h"
#include "os/os.h"
#include "support/routines_Log.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"
#include "translate/cmp_TTranslator.h"

namespace {

constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

TInstallRecord Record() { return TInstallRecord(InstallRecordKey); }

}  // namespace

std::string TCustomInstall::OpenInstallRecord(bool create) {
  TInstallRecord::TRun run;
  run.started = RunStartTime;
  if (CommandFlag(cmdSelfExtract))
    run.selfExtractor = WithTrailingBackslash(CommandArg(cmdSource)) + CommandArg(cmdSelfExtract);
  // The continuation after a restart logs where this run logs, and keeps quiet when it does.
  run.log = RunLogPath();
  run.quiet = CommandFlag(cmdQuiet);
  return TInstallRecord::Open(os::ModuleFileName(), run, create).Key();
}

void TCustomInstall::RemoveInstallRecord() { Record().Remove(); }

void TCustomInstall::FlushInstallRecord() { Record().Flush(); }

void TCustomInstall::ClearUnfinishedList() { Record().ClearUnfinished(); }

void TCustomInstall::ReadUnfinishedList(TStrings& list) { Record().ReadUnfinished(list); }

void TCustomInstall::AddUnfinished(const std::string& text, int kind) {
  Record().AddUnfinished(text, kind);
  ++unfinishedCount_;
}

void TCustomInstall::AddPendingReplacement(const std::string& temp, const std::string& dest) {
  Record().AddPendingReplacement(temp, dest);
}

void TCustomInstall::CheckPendingReplacements() { Record().CheckPendingReplacements(); }

void TCustomInstall::ForgetPendingReplacements() { Record().ForgetPendingReplacements(); }

int TCustomInstall::ReadLanguage() {
  const TTranslator* translator = CurrentTranslator();
  return Record().Language(translator != nullptr ? translator->TranslateIntoLanguage() : ylUser);
}

void TCustomInstall::SaveLanguage() {
  if (const TTranslator* translator = CurrentTranslator()) Record().SaveLanguage(translator->TranslateIntoLanguage());
}

void TCustomInstall::RegisterRunOnce() {
  // The continuation runs this copy of the program: it stays until then.
  copySettled_ = true;
  const std::string program = os::ModuleFileName();
  if (RunsFromLoadersCopy())
    os::File::Open(ExtractFilePath(program) + TVK_RESTART_MARK, os::Access::Write, os::Share::DenyNone,
                   os::Disposition::CreateAlways);
  const std::string loader = LoadingProgramPath();
  const std::string file = ExtractFileName(loader);
  const std::string directory = WithoutTrailingBackslash(ExtractFilePath(loader));
  std::string command = "\"" + program + "\" -r ";
  if (CommandFlag(cmdSelfExtract)) command += "\"-" TVK_SWITCH_SELF_EXTRACT + file + "\" ";
  command += "\"-" TVK_SWITCH_SOURCE + directory + "\"";
  if (CommandFlag(cmdCleanup)) command += " -" TVK_SWITCH_CLEANUP;
  // A second run before the restart must not leave a second continuation behind.
  if (const os::RegKey runOnce = os::RegKey::Open(os::kLocalMachine, kRunOnceKey, os::RegAccess::Read)) {
    for (const std::string& name : runOnce.ValueNames().value_or(std::vector<std::string>{})) {
      auto value = runOnce.Query(name);
      if (value && value->type == os::RegType::String && std::string(value->data.c_str()) == command) return;
    }
  }
  if (!AddRunOnce("TavelockUnfinished", command, true))
    throw IEInstall("Cannot register the install to be run on reboot in the RunOnce key in the registry");
}

void TCustomInstall::ContinueAfterReboot() {
  installing_ = true;
  InstallRecordKey = OpenInstallRecord(false);
  if (TTranslator* translator = CurrentTranslator())
    translator->SetTranslateIntoLanguage(TTvlkLanguage(ReadLanguage()));
  // Nothing is finished, and the record stays for another run, when the restart did not do its part.
  if (!InstallRecordKey.empty()) CheckPendingReplacements();
  TStringList entries;
  ReadUnfinishedList(entries);
  ClearUnfinishedList();
  for (int i = 0; i < entries.Count(); ++i) {
    const std::string entry = entries.Strings(i);
    // A batch file's path may hold ";": the kind follows the last one.
    const std::size_t split = entry.rfind(';');
    const std::string text = entry.substr(0, split);
    std::int64_t kind;
    if (split == std::string::npos || !TryStrToInt(entry.substr(split + 1), kind))
      throw IEInstall("There is an invalid entry for the unfinished install list %s", {entry});
    if (kind == 1) {
      os::DeleteFile(text);
    } else if (kind == 0) {
      LogLine("after the restart: finishing " + text);
      TInstallContainerList& all = AllContainers();
      for (int c = 0; c < all.Count(); ++c)
        if (SameText(all.Items(c)->Name(), text)) all.Items(c)->ContinueAfterReboot();
    }
  }
  FinishRun();
}

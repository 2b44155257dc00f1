// The install record in the registry; the layout of its key is set out in cmp_TInstall_Record.h.
#include "install/cmp_TInstall_Record.h"

#include <cmath>
#include <cstdlib>

#include "archive/routines_DigestList.h"
#include "classlib/Registry.h"
#include "os/os.h"
#include "os/os_digest.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_Log.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"
#include "translate/cmp_TTranslator.h"

namespace {

constexpr char kRecordsKey[] = "\\SOFTWARE\\Tavelock\\Install";
constexpr char kUnfinished[] = "\\Unfinished";
constexpr double kSameDate = 1e-7;  // days: about 8.6 milliseconds
// The files that replace others at the restart: one value per file, named by its temporary path, with
// "<size>|<last-write time in whole seconds>|<destination>".
constexpr char kReplacements[] = "\\Replacements";
constexpr long long kDateSlack = 2;  // seconds: the file systems with the coarsest times count in twos

long long Seconds(const std::string& path) { return (long long)(os::FileAge(path).value_or(0) * 86400 + 0.5); }

[[noreturn]] void NoRecord() {
  throw IEInstall("The TInstall could not either write or read unfinished business from the registry");
}

// A key with no subkeys left is deleted.
void DeleteIfEmpty(TRegistry& registry, const std::string& key) {
  if (!registry.OpenKey(key, false)) return;
  const bool empty = !registry.HasSubKeys();
  registry.CloseKey();
  if (empty) registry.DeleteKey(key);
}

// The open key is Program's record: its path is there, and its creation date and size are the file's.
bool IsRecordOf(TRegistry& registry, std::int64_t size, TDateTime date) {
  try {
    if (!registry.ValueExists("Path")) return false;
    registry.ReadString("Path");
    const TDateTime created = registry.ReadDateTime("CreationDate");
    const std::int32_t recordedSize = registry.ReadInteger("Size");
    return std::fabs(created - date) < kSameDate && recordedSize == size;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

TInstallRecord TInstallRecord::Open(const std::string& program, const TRun& run, bool create) {
  const std::int64_t size = os::FileSize(program).value_or(-1);
  const TDateTime date = os::FileAge(program).value_or(0);

  TRegistry registry;
  registry.SetRootKey(os::kLocalMachine);
  if (!registry.OpenKey(kRecordsKey, true)) return TInstallRecord();
  TStringList names;
  registry.GetKeyNames(names);
  registry.CloseKey();

  for (int i = 0; i < names.Count(); ++i) {
    const std::string key = std::string(kRecordsKey) + "\\" + names.Strings(i);
    if (!registry.OpenKey(key, false) || !IsRecordOf(registry, size, date)) continue;
    try {
      registry.WriteDateTime("LastRunDate", run.started);
      registry.WriteString("Path", program);
      registry.SetLazyWrite(false);
      registry.CloseKey();
    } catch (const Exception&) {
      return TInstallRecord();
    }
    return TInstallRecord(key);
  }
  if (!create) return TInstallRecord();

  std::string name;
  for (int n = 0;; ++n) {
    name = "Install" + std::to_string(n);
    if (names.IndexOf(name) < 0) break;  // compared without regard to case
  }
  const std::string key = std::string(kRecordsKey) + "\\" + name;
  if (!registry.OpenKey(key, true)) return TInstallRecord();
  try {
    registry.WriteString("Path", program);
    registry.WriteDateTime("LastRunDate", run.started);
    registry.WriteDateTime("CreationDate", date);
    registry.WriteInteger("Size", std::int32_t(size));
    if (!run.selfExtractor.empty()) registry.WriteString("SelfExtract", run.selfExtractor);
    if (!run.log.empty()) registry.WriteString("Log", run.log);
    if (run.quiet) registry.WriteInteger("Quiet", 1);
    registry.SetLazyWrite(false);
    registry.CloseKey();
  } catch (const Exception&) {
    return TInstallRecord();
  }
  return TInstallRecord(key);
}

void TInstallRecord::Remove() const {
  if (key_.empty()) return;
  try {
    TRegistry registry;
    registry.SetRootKey(os::kLocalMachine);
    if (!registry.OpenKey(key_, false)) return;
    TStringList subKeys;
    registry.GetKeyNames(subKeys);
    registry.CloseKey();
    for (int i = 0; i < subKeys.Count(); ++i) {
      const std::string local = Trim(LocalFile(subKeys.Strings(i)));
      if (!local.empty()) os::DeleteFile(local);
      registry.DeleteKey(key_ + "\\" + subKeys.Strings(i));
    }
    registry.DeleteKey(key_);
    DeleteIfEmpty(registry, kRecordsKey);
    DeleteIfEmpty(registry, "\\Software\\Tavelock");
  } catch (const Exception&) {
  }
}

void TInstallRecord::Flush() const {
  if (key_.empty()) return;
  if (os::RegKey record = os::RegKey::Open(os::kLocalMachine, key_.substr(1), os::RegAccess::Read)) record.Flush();
}

bool TInstallRecord::Quiet() const { return ReadRegInteger(rrLocalMachine, key_, "Quiet", 0) == 1; }

std::string TInstallRecord::Log() const { return ReadRegString(rrLocalMachine, key_, "Log", ""); }

void TInstallRecord::ClearUnfinished() const {
  if (key_.empty()) NoRecord();
  DeleteRegKeyTree(rrLocalMachine, key_ + kUnfinished);
}

void TInstallRecord::ReadUnfinished(TStrings& list) const {
  list.Clear();
  if (key_.empty()) NoRecord();
  TRegistry registry;
  registry.SetRootKey(os::kLocalMachine);
  if (!registry.OpenKey(key_ + kUnfinished, false) && !registry.OpenKeyReadOnly(key_ + kUnfinished)) return;
  registry.GetValueNames(list);
  for (int i = 0; i < list.Count(); ++i) list.Put(i, list.Get(i) + ";" + registry.ReadString(list.Get(i)));
}

void TInstallRecord::AddUnfinished(const std::string& text, int kind) const {
  if (key_.empty()) NoRecord();
  WriteRegString(rrLocalMachine, key_ + kUnfinished, text, IntToStr(kind));
}

namespace {

// The SHA-256 of a file as the record keeps it; empty when it cannot be had.
std::string RecordedDigest(const std::string& path) {
  const std::optional<os::Sha256Digest> digest = os::FileSha256(path);
  return digest ? DigestHex(*digest) : std::string();
}

}  // namespace

void TInstallRecord::AddPendingReplacement(const std::string& temp, const std::string& dest) const {
  if (key_.empty()) NoRecord();
  // Size|date|SHA-256|destination. Records written before the digest was kept have no third field; a
  // destination never begins with 64 hexadecimal digits and a "|", which no path holds.
  WriteRegString(rrLocalMachine, key_ + kReplacements, temp,
                 std::to_string(os::FileSize(temp).value_or(-1)) + "|" + std::to_string(Seconds(temp)) + "|" +
                     RecordedDigest(temp) + "|" + dest);
}

void TInstallRecord::CheckPendingReplacements() const {
  TStringList temps;
  ReadRegValueNames(rrLocalMachine, key_ + kReplacements, temps);
  std::string dest, temp;  // the first file that is not in place
  for (int i = 0; i < temps.Count(); ++i) {
    const std::string& waiting = temps.Strings(i);
    const std::string record = ReadRegString(rrLocalMachine, key_ + kReplacements, waiting, "");
    char* end = nullptr;
    const long long size = std::strtoll(record.c_str(), &end, 10);
    const long long seconds = std::strtoll(end + (*end == '|'), &end, 10);
    std::string rest = *end == '|' ? end + 1 : "", digest;
    if (rest.size() > 65 && rest[64] == '|' &&
        rest.find_first_not_of("0123456789abcdefABCDEF") == 64) {
      digest = rest.substr(0, 64);
      rest.erase(0, 65);
    }
    const std::string replaced = rest;
    // A file's local time moves by an hour when daylight saving time begins or ends in between.
    const long long off = std::llabs(Seconds(replaced) - seconds);
    // The new file is known by its contents where the record keeps their digest: another file of the
    // same size and date put there since is not it.
    const bool inPlace = !os::FileExists(waiting) && os::FileSize(replaced) == size &&
                         (digest.empty() ? off <= kDateSlack || std::llabs(off - 3600) <= kDateSlack
                                         : SameText(RecordedDigest(replaced), digest));
    if (inPlace) continue;
    LogLine("after the restart: " + replaced + " was not replaced by " + waiting);
    if (dest.empty()) {
      dest = replaced;
      temp = waiting;
    }
  }
  if (!dest.empty())
    throw IEInstall("The restart did not replace %s with the new file %s. Start the installation again to finish it.",
                    {dest, temp});
}

void TInstallRecord::ForgetPendingReplacements() const {
  TStringList temps;
  ReadRegValueNames(rrLocalMachine, key_ + kReplacements, temps);
  for (int i = 0; i < temps.Count(); ++i)
    if (os::DeleteFile(temps.Strings(i))) LogLine("file " + temps.Strings(i) + ": left by an earlier run; removed");
  DeleteRegKeyTree(rrLocalMachine, key_ + kReplacements);
}

int TInstallRecord::Language(int fallback) const {
  const int stored = ReadRegInteger(rrLocalMachine, key_, "Language", fallback);
  return stored >= ylChineseSimplified && stored <= ylVietnamese ? stored : fallback;
}

void TInstallRecord::SaveLanguage(int language) const { WriteRegInteger(rrLocalMachine, key_, "Language", language); }

std::string TInstallRecord::LocalFile(const std::string& component) const {
  return ReadRegString(rrLocalMachine, key_ + "\\" + component, "LocalFile", "");
}

void TInstallRecord::StoreLocalFile(const std::string& component, const std::string& path) const {
  try {
    WriteRegString(rrLocalMachine, key_ + "\\" + component, "LocalFile", path);
  } catch (const Exception&) {
  }
}

// The installation's journal: the layout of its key is set out in cmp_TInstall_Journal.h.
#include "install/cmp_TInstall_Journal.h"

#include "archive/cmp_TTvlkCompress.h"
#include "install/cmp_TInstall_Uninstall.h"
#include "os/os.h"
#include "os/os_digest.h"
#include "support/exceptions_Tavelock.h"
#include "support/routines_Log.h"
#include "support/routines_Registry.h"
#include "support/routines_Strings.h"

namespace {

using Step = std::vector<std::string>;

// The old contents of a replaced file wait under this suffix until the run ends.
constexpr char kKeptSuffix[] = ".tvkold";
// The kit's own keys: the records of runs, and the journals.
constexpr char kKitKey[] = "\\SOFTWARE\\Tavelock\\";
constexpr char kJournalsKey[] = "\\SOFTWARE\\Tavelock\\Journal";
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string ToHex(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    out += kHexDigits[(unsigned char)c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

std::string FromHex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += char(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// The folders of Path's parents that are missing, the outermost first.
std::vector<std::string> MissingFolders(const std::string& path) {
  std::vector<std::string> folders;
  for (std::string folder = ExtractFileDir(path);
       !folder.empty() && !os::DirectoryExists(folder) && ExtractFileDir(folder) != folder;
       folder = ExtractFileDir(folder))
    folders.insert(folders.begin(), folder);
  return folders;
}

os::RegKey OpenKey(const std::string& key, const std::string& root) {
  return os::RegKey::Open(RegistryRootKey(int(StrToInt(root))), key.substr(1), os::RegAccess::Read);
}

std::string Line(const Step& step) {
  std::string line;
  for (const std::string& field : step) line += field + '\t';
  line.pop_back();
  return line;
}

// The name of step Index (from 0): "00001", "00002", ...
std::string StepName(int index) { return IntToStr(100001 + index).substr(1); }

os::RegKey JournalKey(const std::string& key, os::RegAccess access) {
  return os::RegKey::Open(os::kLocalMachine, key.substr(1), access);
}

// Puts back what one step changed, and logs it; false when it could not.
bool Undo(const Step& step) {
  const char kind = step[0][0];
  const std::string& target = step[1];
  const char* done = "";
  if (kind == 'N') {
    os::DeleteFile(target + TTvlkCompress::kPartialSuffix);
    if (!os::FileExists(target)) return true;
    if (!os::DeleteFile(target)) return false;
    done = "removed";
  } else if (kind == 'R') {
    const std::string& kept = step.at(2);
    os::DeleteFile(target + TTvlkCompress::kPartialSuffix);
    if (!os::FileExists(kept)) return true;  // the file was never touched
    // Where the new file never took the old one's place (it waits for the restart, beside the old one
    // in use) the two names are still one file.
    if (!os::MoveFileReplacing(kept, target) && os::FileSha256(kept) != os::FileSha256(target)) return false;
    os::DeleteFile(kept);
    done = "the old file is back";
  } else if (kind == 'D') {
    if (!os::DirectoryExists(target)) return true;
    if (!os::RemoveDirectory(target)) return false;
    done = "removed";
  } else if (kind == 'K') {
    DeleteRegKeyTree(int(StrToInt(step.at(2))), target);
    if (OpenKey(target, step[2])) return false;
    done = "removed";
  } else if (kind == 'V') {
    os::RegKey key = os::RegKey::Create(RegistryRootKey(int(StrToInt(step.at(3)))), target.substr(1));
    const std::string data = step.size() > 5 ? FromHex(step[5]) : std::string();
    if (step.size() > 5 ? !key.Set(step[2], os::RegType(StrToInt(step[4])), data.data(), data.size())
                        : key.Query(step[2]) && !key.DeleteValue(step[2]))
      return false;
    done = step.size() > 5 ? "as it was" : "removed";
  } else if (kind == 'C' || kind == 'G') {
    if (os::FileExists(target)) SelfRegistration(target, kind == 'G');
    return true;
  }
  LogLine("undone: " + target + (kind == 'V' ? " \"" + step[2] + "\"" : std::string()) + ": " + done);
  return true;
}

}  // namespace

// A journal an undo left behind goes on after its last step.
TInstallJournal::TInstallJournal(const std::string& product)
    : key_(std::string(kJournalsKey) + "\\" + (CleanFileName(product).empty() ? "-" : CleanFileName(product))),
      count_(int(Steps().size())) {}

bool TInstallJournal::Exists() const { return JournalKey(key_, os::RegAccess::Read).IsValid(); }

void TInstallJournal::Append(const Step& step) {
  const std::string line = Line(step);
  os::RegKey key = os::RegKey::Create(os::kLocalMachine, key_.substr(1));
  if (!key || !key.Set(StepName(count_), os::RegType::String, line.c_str(), line.size() + 1) ||
      !key.Flush())
    throw IEInstall("Cannot keep the journal of the installation in %s", {"HKEY_LOCAL_MACHINE" + key_});
  ++count_;
}

void TInstallJournal::BeforeWrite(const std::string& path) {
  if (os::FileExists(path)) ReplacedFile(path);
  else NewFile(path);
}

void TInstallJournal::NewFile(const std::string& path) {
  for (const std::string& folder : MissingFolders(path)) Append({"D", folder});
  Append({"N", path});
}

void TInstallJournal::ReplacedFile(const std::string& path) {
  const std::string kept = path + kKeptSuffix;
  os::DeleteFile(kept);
  Append({"R", path, kept});
  // A second name costs nothing; a file system without them gets a copy.
  if (!os::HardLink(path, kept) && !os::CopyFile(path, kept, true))
    throw IEInstall("Cannot keep the journal of the installation in %s", {kept});
}

void TInstallJournal::RegistryValue(int root, const std::string& key, const std::string& name) {
  const std::string rootText = IntToStr(root);
  const std::string below = WithTrailingBackslash(key);
  const std::string value = rootText + below + name + '\n';
  if (SameText(below.substr(0, sizeof kKitKey - 1), kKitKey)) return;
  for (const std::string& seen : recorded_)
    if (SameText(value.substr(0, seen.size()), seen)) return;
  recorded_.push_back(value);
  std::string missing;
  for (std::string k = key; k.size() > 1 && !OpenKey(k, rootText); k = ExtractFileDir(k)) missing = k;
  if (!missing.empty()) {
    Append({"K", missing, rootText});
    recorded_.push_back(rootText + missing + '\\');
    return;
  }
  const std::optional<os::RegValue> old = OpenKey(key, rootText).Query(name);
  if (old) Append({"V", key, name, rootText, IntToStr(std::int64_t(old->type)), ToHex(old->data)});
  else Append({"V", key, name, rootText});
}

void TInstallJournal::Registration(const std::string& path, bool before) { Append({before ? "G" : "C", path}); }

std::vector<Step> TInstallJournal::Steps() const {
  std::vector<Step> steps;
  const os::RegKey key = JournalKey(key_, os::RegAccess::Read);
  for (std::optional<os::RegValue> value; key && (value = key.Query(StepName(int(steps.size()))));) {
    Step step(1);
    for (const char c : value->data) {
      if (c == '\t') step.emplace_back();
      else if (c != 0) step.back() += c;
    }
    // A step of a kind the journal does not know is passed over when undone.
    if (step.size() < 2) step.resize(2);
    steps.push_back(step);
  }
  return steps;
}

void TInstallJournal::Finish(const std::vector<Step>& left) {
  recorded_.clear();
  const int all = int(Steps().size());
  count_ = 0;
  if (left.empty()) {
    // The key goes with its values in one step.
    DeleteRegKeyTree(rrLocalMachine, key_);
    os::RegDeleteKey(os::kLocalMachine, kJournalsKey + 1);
    os::RegDeleteKey(os::kLocalMachine, std::string(kKitKey + 1, sizeof kKitKey - 3));
    return;
  }
  // What still waits for an undo moves up in its order, over the steps undone, and the rest goes from the
  // last: a run cut off meanwhile leaves the steps from the first on, one of them twice at most.
  for (const Step& step : left) Append(step);
  os::RegKey key = JournalKey(key_, os::RegAccess::All);
  for (int i = all - 1; i >= count_; --i) key.DeleteValue(StepName(i));
}

bool TInstallJournal::RollBack() {
  // A step the journal cannot make sense of (a damaged line) fails as one that cannot be undone.
  const auto undone = [](const Step& step) {
    try {
      return Undo(step);
    } catch (const std::exception&) {
      return false;
    }
  };
  const std::vector<Step> steps = Steps();
  for (const Step& step : steps)
    if (step[0] == "X") {
      LogLine("undone: nothing; the run had made every change, and is finished");
      Commit();
      return true;
    }
  std::vector<Step> failed, left;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    if (!undone(*step)) failed.push_back(*step);
  // Tried once more, after the others: a folder empties once the files in it have gone.
  for (const Step& step : failed) {
    if (undone(step)) continue;
    LogLine("cannot undo: " + Line(step));
    // A folder that something else still lives in stays: nothing of the run's own is lost there.
    if (step[0] != "D") left.insert(left.begin(), step);
  }
  Finish(left);
  return left.empty();
}

void TInstallJournal::Commit() {
  // From the mark on the run counts as done: one cut off after it is finished, not undone, by the next.
  std::vector<Step> steps = Steps();
  if (!steps.empty() && steps.back()[0] != "X") Append({"X", "every change is made"});
  for (const Step& step : steps)
    if (step[0] == "R") os::DeleteFile(step.at(2));
  Finish({});
}

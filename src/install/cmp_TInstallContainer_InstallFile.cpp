/*
 * Keeps one install file's settings consistent, builds it into its archive and reads back its
 * size, date and version. Outside loading, a change to an interdependent setting goes through
 * Change to ApplySettings, which checks the whole set before storing it. Compress hands the source
 * path and the unique identifier to the shared archive engine, and ReadInfoFromArchivePath later
 * finds the entry by that same identifier. The engine calls back into EngineStatus and
 * EngineNewDisk, which tell the file's own event first, then the broadcast, then the container
 * chain. fileOperation_ ties these together: it selects the progress code and decides whether
 * GetArchiveFile may answer with a local net archive, so it has to be reset when an operation
 * ends.
 */
#include "install/cmp_TInstallContainer_InstallFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "classlib/Forms.h"
#include "install/cmp_TInstall.h"
#include "install/cmp_TInstallContainer_Events.h"
#include "install/cmp_TInstallContainer_Internal.h"
#include "os/os.h"
#include "support/routines_API.h"
#include "support/routines_Strings.h"

namespace {

constexpr std::size_t kMaxVersion = 20;
// The fields add up as 4 bytes of size, 8 of date, 40 for the name and 20 for the version, which
// puts the name at offset 12 and the version at 52. Parse and WriteInfoRecord both rely on these
// offsets and must change together.
constexpr std::size_t kInfoRecordSize = 72;

// Expects the extension in upper case with its dot, as ApplySettings prepares it; ".dll" would not
// match.
bool IsLibraryLike(const std::string& ext) {
  return ext.size() == 4 && (ext == ".DLL" || ext == ".OCX" || ext == ".BLL" || ext == ".EXE");
}

}  // namespace

// ---- Life cycle

TCustomInstallFile::TCustomInstallFile(TComponent* owner) : TFileRelated(owner) {
  installable_ = true;
  net_ = false;
  AllInstallFiles().Add(this);
  TUniqueIDTable& table = UniqueIDTable();
  uniqueID_ = 0;
  // When the loop finds no free flag, uniqueID_ stays 0 and holdsUniqueID_ stays false, so this
  // file's end does not free the identifier 0 of another file.
  for (int id = 0; id < TUniqueIDTable::kSize; ++id) {
    if (!table.used[std::size_t(id)]) {
      table.used[std::size_t(id)] = true;
      uniqueID_ = id;
      holdsUniqueID_ = true;
      break;
    }
  }
  ApplyDesignDefaults();
}

// The global lists hold plain pointers to this file, so it has to leave them before it goes.
TCustomInstallFile::~TCustomInstallFile() {
  DeferredRegistrations().Remove(this);
  AllInstallFiles().Remove(this);
  ReleaseUniqueID();
}

// Clearing holdsUniqueID_ makes a second call do nothing. The range test is needed because
// SetUniqueID accepts any number, while the table has only kSize flags.
void TCustomInstallFile::ReleaseUniqueID() {
  if (holdsUniqueID_ && uniqueID_ >= 0 && uniqueID_ < TUniqueIDTable::kSize)
    UniqueIDTable().used[std::size_t(uniqueID_)] = false;
  holdsUniqueID_ = false;
}

// The setters can throw, and until the return nobody else has the pointer, so the file is deleted
// here before the exception goes on.
TCustomInstallFile* TCustomInstallFile::CreateFromPath(TComponent* owner, const std::string& path) {
  auto* file = new TCustomInstallFile(owner);
  try {
    file->SetIncludeFromDir(WithoutTrailingBackslash(ExtractFilePath(path)));
    file->SetFileName(ExtractFileName(path));
  } catch (...) {
    delete file;
    throw;
  }
  return file;
}

TCustomInstallFile* TCustomInstallFile::CreateInContainer(TComponent* owner, TInstallContainer* container,
                                                          const std::string& path) {
  TCustomInstallFile* file = CreateFromPath(owner, path);
  try {
    // The container comes last, when the source path is complete, so the duplicate check in
    // ApplySettings looks for the real path. A duplicate raises, and the new file is deleted.
    file->SetContainer(container);
  } catch (...) {
    delete file;
    throw;
  }
  return file;
}

// The old identifier is freed, but the new one is not flagged here: Loaded does that for a value
// read from the stream.
void TCustomInstallFile::SetUniqueID(int value) {
  ReleaseUniqueID();
  uniqueID_ = value;
}

// The first file to finish loading wipes the whole table; from then on each loaded file flags its
// stored identifier. Without the wipe, the provisional identifiers taken in the constructors would
// stay marked as used although no file keeps them.
void TCustomInstallFile::Loaded() {
  TFileRelated::Loaded();
  TUniqueIDTable& table = UniqueIDTable();
  // The flags the constructors set were taken before the stored identifiers were known.
  if (!table.loaded) {
    table.used.fill(false);
    table.loaded = true;
  }
  if (uniqueID_ >= 0 && uniqueID_ < TUniqueIDTable::kSize) {
    table.used[std::size_t(uniqueID_)] = true;
    holdsUniqueID_ = true;
  }
}

// ---- Settings

template <typename T>
void TCustomInstallFile::Change(T Settings::*field, T value) {
  // The change is made on a copy, so ApplySettings can refuse it while the members still hold the
  // old, valid values.
  Settings next = CurrentSettings();
  next.*field = std::move(value);
  ApplySettings(std::move(next));
}

// While the component is read from its stream the values go in as they were stored: the rules ran when
// they were set.
void TCustomInstallFile::SetContainer(TInstallContainer* value) {
  if (Loading()) return TFileRelated::SetContainer(value);
  Change(&Settings::container, value);
}

void TCustomInstallFile::SetIncludeFromDir(const std::string& value) {
  if (Loading()) includeFromDir_ = value;
  else Change(&Settings::includeFromDir, value);
}

void TCustomInstallFile::SetActiveX(bool value) {
  if (Loading()) activeX_ = value;
  else Change(&Settings::activeX, value);
}

void TCustomInstallFile::SetFileType(TInstallFileType value) {
  if (Loading()) fileType_ = value;
  else Change(&Settings::fileType, value);
}

void TCustomInstallFile::SetDestDirType(TCustomPathSpecifier* value) {
  // Set on both paths, so a specifier read from the stream counts as explicitly set too.
  destDirTypeSet_ = true;
  if (Loading()) return StoreDestDirType(value);
  Change(&Settings::destDirType, value);
}

void TCustomInstallFile::SetDestName(const std::string& value) {
  if (Loading()) destName_ = value;
  else Change(&Settings::destName, value);
}

void TCustomInstallFile::SetDestDir(const std::string& value) {
  if (Loading()) destDir_ = value;
  else Change(&Settings::destDir, value);
}

void TCustomInstallFile::SetFileName(const std::string& value) {
  if (Loading()) fileName_ = value;
  else Change(&Settings::fileName, value);
}

TCustomInstallFile::Settings TCustomInstallFile::CurrentSettings() const {
  // The values are matched to the fields of Settings by position. Several neighbours are strings,
  // so a swapped order would compile and silently mix up, for example, DestName and DestDir.
  return {container_, includeFromDir_, activeX_, fileType_, destDirType_, destName_, destDir_, fileName_};
}

void TCustomInstallFile::ApplySettings(Settings next) {
  const bool containerChanged = next.container != container_;
  const bool dirTypeChanged = next.destDirType != destDirType_;
  // Names are compared without case, so changing "app.exe" to "App.exe" is no change here: it
  // skips the duplicate check, which would otherwise find this very file in its container, and
  // leaves DestName alone.
  const bool nameChanged = !SameText(next.fileName, fileName_);
  const bool sourceDirChanged = !SameText(next.includeFromDir, includeFromDir_);
  const std::string newSource = WithTrailingBackslash(next.includeFromDir) + next.fileName;

  auto* files = dynamic_cast<TFileContainer*>(next.container);
  // Both checks that can refuse the settings come before the first member is written.
  if (next.container != nullptr && files == nullptr)
    throw IECustomInstallFile(
        "The following TInstallFile component %s requires the Container property to be a component descended from "
        "the TFileContainer component",
        {Name()});
  if (files != nullptr && (nameChanged || containerChanged || sourceDirChanged) && files->FindFile(newSource) != nullptr)
    throw IEfcDuplicateFile("There is already a file with the name :%s", {newSource});

  // A new file name replaces the destination name, even one chosen by hand; a blank name leaves
  // it. To rename the file at its destination, set DestName after FileName.
  if (nameChanged && !Trim(next.fileName).empty()) next.destName = next.fileName;
  const std::string ext = UpperCase(ExtractFileExt(next.fileName));
  // A new name or source folder recomputes the help and ActiveX flags and so overrides earlier
  // manual choices. A resource that cannot be read counts as not self-registering, but an .OCX is
  // ActiveX regardless.
  if (nameChanged || sourceDirChanged) {
    registerAsHelp_ = ext == ".HLP" || ext == ".CNT";
    bool selfRegistering = false;
    try {
      // The file being configured is the new one, so its resource is the one to read.
      selfRegistering = IsOLESelfRegisterFile(newSource);
    } catch (const Exception&) {
    }
    next.activeX = ext == ".OCX" || selfRegistering;
  }
  // Only the step from off to on forces the system-wide type; switching ActiveX off again leaves
  // the file type as it is.
  if (next.activeX && !activeX_) next.fileType = iftSystemWideDLL;
  if (dirTypeChanged && IsLibraryLike(ext)) {
    if (dynamic_cast<TpsWindow*>(next.destDirType) != nullptr || dynamic_cast<TpsBDEDLL*>(next.destDirType) != nullptr)
      overwriteMode_ = owVersionDate;
    else if (dynamic_cast<TpsSystem*>(next.destDirType) != nullptr)
      next.fileType = iftSystemWideDLL;
  }
  // Runs after the steps above because they may have changed the type themselves. A file that has
  // just become ActiveX thus also gets the DLL counter and the version and date comparison.
  if (next.fileType != fileType_) {
    if (next.fileType == iftJustADLL || next.fileType == iftApplicationSpecificDLL) {
      overwriteMode_ = owVersionDate;
    } else if (next.fileType == iftVendorSharedDLL || next.fileType == iftSystemWideDLL) {
      updateDLLCounter_ = true;
      overwriteMode_ = owVersionDate;
    }
  }

  // The calls name the base classes on purpose: this class's own setters would lead back through
  // Change into this method without end.
  TInstallContainer::SetDestDirType(next.destDirType);
  TFileRelated::SetContainer(next.container);

  // Looks at the type in force, changed or not, so these types pin their destination. For a
  // system-wide DLL, setting DestDir to "\Sub" ends with an empty DestDir and the TpsSystem
  // specifier again. It must follow the base setter above, which would otherwise overwrite the
  // specifier chosen here.
  switch (next.fileType) {
    case iftApplicationSpecificDLL:
      next.destDir = "\\System";
      StoreDestDirType(StandardPathSpecifiers().FindByClass<TpsMainInstall>());
      break;
    case iftVendorSharedDLL:
      next.destDir = "\\System";
      StoreDestDirType(StandardPathSpecifiers().FindByClass<TpsCommonFiles>());
      break;
    case iftSystemWideDLL:
      next.destDir.clear();
      StoreDestDirType(StandardPathSpecifiers().FindByClass<TpsSystem>());
      break;
    default:
      break;
  }

  includeFromDir_ = std::move(next.includeFromDir);
  fileName_ = std::move(next.fileName);
  destDir_ = std::move(next.destDir);
  destName_ = std::move(next.destName);
  fileType_ = next.fileType;
  activeX_ = next.activeX;
}

// ---- Paths

std::string TCustomInstallFile::SourcePath() const { return WithTrailingBackslash(includeFromDir_) + fileName_; }

std::string TCustomInstallFile::DestPath() { return WithTrailingBackslash(GetDestDir()) + destName_; }

bool TCustomInstallFile::NeedsOwnNetArchive() const {
  return netLocation_ != nullptr || overwriteMode_ == owVersion || overwriteMode_ == owDate ||
         overwriteMode_ == owVersionDate;
}

std::string TCustomInstallFile::GetArchiveFile() {
  const TDistributeType type = CurrentDistributeType();
  // Only an install is diverted to a local copy, the file's own archive before the container's. A
  // build, or a file with Net off in a dtTraditionalNet run, gets the inherited path, and so does
  // an install that finds no local copy.
  if (fileOperation_ == opInstall && (type == dtWeb || (type != dtTraditional && net_))) {
    if (NeedsOwnNetArchive() && HasLocalArchive()) return localFile_;
    auto* files = dynamic_cast<TFileContainer*>(container_);
    if (files != nullptr && files->HasLocalArchive()) return files->GetLocalArchivePath();
  }
  return TFileRelated::GetArchiveFile();
}

// ---- Operations

void TCustomInstallFile::Aborted() { throw EAIUserAbort(); }

void TCustomInstallFile::ArchiveBlank() const {
  throw IECustomInstallFile(
      "Cannot either compress or decompress the following file because it's archive file property is blank. File "
      "is :%s",
      {fileName_});
}

void TCustomInstallFile::PassUp(int code, TObject* po) {
  if (container_ != nullptr) container_->DoInformationEventControl(this, code, po);
}

void TCustomInstallFile::Process(std::uint8_t operation) {
  try {
    switch (operation) {
      case opCompress: Compress(); break;
      case opInstall: Install(); break;
      case opCopy: Copy(); break;
      default: break;
    }
  } catch (...) {
    // A leftover opInstall would make later GetArchiveFile calls answer as if an install were
    // still running.
    fileOperation_ = opNone;
    throw;
  }
  fileOperation_ = opNone;
}

void TCustomInstallFile::Compress() {
  fileOperation_ = opCompress;
  TTvlkCompress& engine = *SharedArchiveEngine;
  try {
    if (OnBeforeCompress) OnBeforeCompress(this);
    PassUp(ecCompressStarts, this);
    // Resolved after the event and the upward code, so settings changed by their handlers still
    // count. The blank and length checks apply to excluded files as well.
    const std::string archive = GetArchiveFile();
    if (Trim(archive).empty()) ArchiveBlank();
    // The archive keeps 100 characters of a name: a longer one could never be found when installing.
    if (SourcePath().size() > std::size_t(TFileHeaderRecord::kMaxSourceName))
      throw IECustomInstallFile("The source path of %s is longer than the %d characters an archive can keep: %s",
                                {Name(), TFileHeaderRecord::kMaxSourceName, SourcePath()});
    // An excluded file has already sent ecCompressStarts and still broadcasts bcOperationEnded
    // below, but it never sends ecCompressEnded.
    if (Included()) {
      CreateDirectoryPath(WithoutTrailingBackslash(ExtractFilePath(archive)));
      engine.SetCompressedFile(archive);
      install_detail::EngineHandlers handlers(engine, this, true);
      // The engine is shared and its list may still name files of an earlier operation.
      engine.FilesToProcess().Clear();
      engine.FilesToProcess().Add(SourcePath());
      engine.Add(AddMode(), uniqueID_);
      compressState_ = 2;
      archiveUsed_ = engine.CompressedFile();
      if (OnAfterCompress) OnAfterCompress(this);
      PassUp(ecCompressEnded, this);
    }
  } catch (const EAbort&) {
  } catch (...) {
    // Other exceptions reach the caller, whereas an EAbort is swallowed just above and carries on
    // to the broadcast as after a normal end.
    fileOperation_ = opNone;
    throw;
  }
  fileOperation_ = opNone;
  try {
    Broadcast(this, bcOperationEnded, nullptr);
  } catch (...) {
    engine.SetAbort(true);
    throw;
  }
}

// ---- File information

void TCustomInstallFile::ReadInfoFromFile() {
  const std::string source = SourcePath();
  os::File file = os::File::Open(source, os::Access::Read, os::Share::DenyNone, os::Disposition::OpenExisting);
  std::optional<TDateTime> date = file ? file.LastWriteTime() : std::nullopt;
  const std::int64_t size = file ? file.Size() : -1;
  // Date and size are both checked before a member is written, so a failed read keeps the earlier
  // information.
  if (!date || size < 0)
    throw IECustomInstallFile(
        "Could not open or find the following file when trying to read the Size, Date, and Version :%s", {source});
  file.Close();
  date_ = *date;
  size_ = int(size);
  TVersionResource& reader = SharedVersionResource();
  reader.SetFileName(source);
  version_ = reader.VersionInfo()->FileVersion().substr(0, kMaxVersion);
}

void TCustomInstallFile::ReadInfoFromArchive() {
  // During an install one successful read is enough; at other times the archive is read again on
  // each call.
  if (CurrentInstall != nullptr && CurrentInstall->Installing() && infoRead_) return;
  const TDistributeType type = CurrentDistributeType();
  if (type == dtTraditional || (type == dtTraditionalNet && !net_)) return ReadInfoFromArchivePath(GetArchiveFile());
  if (NeedsOwnNetArchive() && HasLocalArchive()) return ReadInfoFromArchivePath(localFile_);
  auto* files = dynamic_cast<TFileContainer*>(container_);
  if (files == nullptr)
    throw IECustomInstallFile(
        "%s cannot perform ReadInfoFromArchive because either no container is assigned or the container is not "
        "TFileContainer",
        {Name()});
  // A copy recorded by an earlier run counts as much as one downloaded in this one.
  std::string path = files->LocalFile();
  // When neither the container's local file nor a stored copy is known, the method ends without an
  // error and the information stays as it was.
  if (Trim(path).empty()) files->GetStoredLocalFile(path);
  if (!Trim(path).empty()) ReadInfoFromArchivePath(path);
}

void TCustomInstallFile::ReadInfoFromArchivePath(const std::string& path) {
  if (Trim(path).empty()) ArchiveBlank();
  std::unique_ptr<TTvlkCompress> own;
  TTvlkCompress* engine = SharedArchiveEngine;
  // The shared engine is used only when the path is the running install's own archive. For another
  // path a temporary engine is opened, so the shared one is not switched to a different archive.
  if (CurrentInstall == nullptr || !SameText(CurrentInstall->GetArchiveFile(), path)) {
    own = std::make_unique<TTvlkCompress>(nullptr);
    engine = own.get();
  }
  engine->SetCompressedFile(path);
  const int index = engine->IndexOfFileId(uniqueID_);
  // An archive without this identifier is no error: the old values stay and infoRead_ is not set,
  // so a later call tries again.
  if (index < 0) return;
  TlzhFileStats stats;
  engine->GetFileStats(index, stats);
  compressedSize_ = stats.Header.CompressedSize();
  date_ = stats.Header.FileDate();
  size_ = stats.Header.OriginalSize();
  version_ = stats.Header.VersionText().substr(0, kMaxVersion);
  infoRead_ = true;
}

bool TCustomInstallFile::IsOLESelfRegister() { return IsOLESelfRegisterFile(SourcePath()); }

bool IsOLESelfRegisterFile(const std::string& path) {
  auto block = os::FileVersionInfo(path);
  if (!block) return false;
  auto translation = os::QueryVersionValue(*block, "\\VarFileInfo\\Translation");
  if (!translation || translation->size() < 4) return false;
  // The cast to unsigned char keeps bytes from 0x80 up from turning negative and spoiling the
  // combined value.
  const auto byte = [&](int i) { return unsigned(static_cast<unsigned char>((*translation)[std::size_t(i)])); };
  const unsigned language = byte(0) | byte(1) << 8;
  const unsigned codePage = byte(2) | byte(3) << 8;
  // The translation is two little-endian words, language then code page. Bytes 09 04 E4 04 give
  // 0x0409 and 0x04E4, hence the key "\StringFileInfo\040904e4\OLESelfRegister". Only the presence
  // of the value counts, not its text.
  const std::string name = Format("\\StringFileInfo\\%.4x%.4x\\OLESelfRegister", {language, codePage});
  return os::QueryVersionValue(*block, name).has_value();
}

TFileInfoRecord TFileInfoRecord::Parse(const char* bytes) {
  TFileInfoRecord record;
  // Copied bytewise because the date starts at offset 4, where a double may not be aligned. The
  // caller must supply all 72 bytes.
  std::memcpy(&record.Size, bytes, 4);
  std::memcpy(&record.Date, bytes + 4, 8);
  // Ends at the first zero byte or at the limit, since a version of the full 20 characters has no
  // terminator.
  const auto text = [&](int at, std::size_t most) {
    const char* begin = bytes + at;
    return std::string(begin, std::find(begin, begin + most, '\0'));
  };
  record.Name = text(12, kMaxName);
  record.Version = text(52, kMaxVersion);
  return record;
}

// The record's name is not compared with this component, so the caller has to match records to
// files.
void TCustomInstallFile::ReadInfoRecord(const TFileInfoRecord& record) {
  size_ = record.Size;
  date_ = record.Date;
  version_ = record.Version;
}

void TCustomInstallFile::WriteInfoRecord(TStream& stream) {
  // Zero-filled first, so short texts end in zeros. A name is cut at 39 characters, which leaves
  // byte 51 as its terminator.
  std::array<char, kInfoRecordSize> record{};
  const std::int32_t size = size_;
  const double date = date_;
  std::memcpy(record.data(), &size, 4);
  std::memcpy(record.data() + 4, &date, 8);
  const std::string& name = Name();
  std::memcpy(record.data() + 12, name.data(), std::min(name.size(), TFileInfoRecord::kMaxName));
  std::memcpy(record.data() + 52, version_.data(), std::min<std::size_t>(version_.size(), kMaxVersion));
  stream.WriteBuffer(record.data(), std::int64_t(record.size()));
}

// ---- Engine callbacks

void TCustomInstallFile::EngineStatus(TTvlkCompress* engine, const TlzhFileStats& stats) {
  TFileStatusParameter status;
  status.BytesDone = int(stats.BytesDone);
  status.FilePercentDone = stats.FilePercent;
  status.FileName = fileName_;
  status.Stats = stats;
  status.TotalBytesDone = int(stats.TotalBytesDone);
  status.TotalPercentDone = stats.TotalPercent;
  // The list carries the file and then the status upward. It points at locals of this call, so a
  // receiver must not keep it.
  TList list;
  list.Add(this);
  list.Add(&status);
  if (OnStatus) OnStatus(this, stats.FilePercent, stats.TotalPercent);
  Broadcast(this, bcProgress, &status);
  const int code = fileOperation_ == opCompress ? ecCompressProgress
                   : fileOperation_ == opInstall ? ecInstallProgress
                   : fileOperation_ == opCopy    ? ecCopyProgress
                                                 : 0;
  if (code != 0) PassUp(code, &list);
  // The user's stop takes the engine's own abort path: its next step ends the extraction as aborted.
  if (fileOperation_ == opInstall && CurrentInstall != nullptr && CurrentInstall->UserAbortRequested())
    engine->SetAbort(true);
}

void TCustomInstallFile::EngineNewDisk(TTvlkCompress* engine, int diskNumber, std::string& path) {
  // The tag serves as the answer: a receiver of the broadcast or the upward code that has dealt
  // with the disk leaves it nonzero, and the standard prompt is then skipped. It is cleared first
  // so that an old value is not taken for an answer.
  SetTag(0);
  TDiskParameter disk(diskNumber, WithoutTrailingBackslash(ExtractFilePath(GetArchiveFile())));
  TList list;
  list.Add(this);
  list.Add(&disk);
  if (OnNewDisk) {
    // The event edits a copy that is written back before the others are told, so they see its
    // choice and can still change the path through the list.
    std::string chosen = disk.Path;
    OnNewDisk(this, diskNumber, chosen);
    disk.Path = chosen;
  }
  Broadcast(this, bcNewDisk, &list);
  PassUp(ecNewDisk, &list);
  if (!OnNewDisk && Tag() == 0) {
    const std::string prompt = Format(TranslateFormat("Please insert disk #%d"), {diskNumber});
    if (Application->MessageBox(prompt, Application->Title(), MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL) {
      // Cancel is the user's abort: stop now instead of asking for the disk again.
      engine->SetAbort(true);
      // Aborted does not return, so the tag has to be reset before it; the reset at the end is not
      // reached.
      SetTag(0);
      Aborted();
    }
  }
  path = WithoutTrailingBackslash(disk.Path);
  SetTag(0);
}

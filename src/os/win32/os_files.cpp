#include <cstddef>
#include <cstring>
#include <vector>

#include "os/win32/win.h"

namespace os {

namespace win32 {

namespace {
constexpr double kUnixEpochInDays = 25569.0;              // 1970-01-01 as a TDateTime
constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in 100 ns units
constexpr double kTicksPerDay = 864000000000.0;
}  // namespace

TDateTime FileTimeToDateTime(const FILETIME& utc) {
  FILETIME local;
  if (!::FileTimeToLocalFileTime(&utc, &local)) return 0;
  std::int64_t ticks = (std::int64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  return kUnixEpochInDays + double(ticks - kFileTimeUnixEpoch) / kTicksPerDay;
}

bool DateTimeToFileTime(TDateTime value, FILETIME& utc) {
  double ticks = (value - kUnixEpochInDays) * kTicksPerDay + double(kFileTimeUnixEpoch);
  if (!(ticks >= 0 && ticks < 9.2e18)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::int64_t t = std::int64_t(ticks + 0.5);
  FILETIME local{DWORD(t & 0xFFFFFFFF), DWORD(t >> 32)};
  return ::LocalFileTimeToFileTime(&local, &utc) != 0;
}

}  // namespace win32

std::uint32_t LastError() { return ::GetLastError(); }
void SetLastError(std::uint32_t code) { ::SetLastError(code); }

namespace {

HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

DWORD ShareFlags(Share share) {
  switch (share) {
    case Share::Exclusive: return 0;
    case Share::DenyWrite: return FILE_SHARE_READ;
    case Share::DenyRead: return FILE_SHARE_WRITE;
    case Share::DenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

DWORD AccessFlags(Access access) {
  switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
    case Access::ReadWriteRenamable: return GENERIC_READ | GENERIC_WRITE | DELETE;
  }
  return 0;
}

DWORD CreationFlags(Disposition disposition) {
  switch (disposition) {
    case Disposition::OpenExisting: return OPEN_EXISTING;
    case Disposition::CreateAlways: return CREATE_ALWAYS;
    case Disposition::CreateNew: return CREATE_NEW;
    case Disposition::OpenAlways: return OPEN_ALWAYS;
  }
  return OPEN_EXISTING;
}

using win32::NtFamily;
using win32::SystemText;

std::optional<WIN32_FILE_ATTRIBUTE_DATA> Attributes(const std::string& path) {
  const SystemText name(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!name || !(NtFamily() ? ::GetFileAttributesExW(name.W(), GetFileExInfoStandard, &data)
                            : ::GetFileAttributesExA(name.A(), GetFileExInfoStandard, &data)))
    return std::nullopt;
  return data;
}

DWORD AttributesOf(const std::string& path) {
  const SystemText name(path);
  if (!name) return INVALID_FILE_ATTRIBUTES;
  return NtFamily() ? ::GetFileAttributesW(name.W()) : ::GetFileAttributesA(name.A());
}

bool SetAttributes(const SystemText& name, DWORD attributes) {
  return (NtFamily() ? ::SetFileAttributesW(name.W(), attributes) : ::SetFileAttributesA(name.A(), attributes)) != 0;
}

// Owns a FindFirstFile handle.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

File File::Open(const std::string& path, Access access, Share share, Disposition disposition) {
  const SystemText name(path);
  if (!name) return File();
  const DWORD desired = AccessFlags(access), shared = ShareFlags(share), creation = CreationFlags(disposition);
  HANDLE h = NtFamily() ? ::CreateFileW(name.W(), desired, shared, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr)
                        : ::CreateFileA(name.A(), desired, shared, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(h));
}

void File::Close() {
  if (handle_ != kInvalid) {
    ::CloseHandle(H(handle_));
    handle_ = kInvalid;
  }
}

std::int64_t File::Read(void* buffer, std::size_t count) {
  DWORD done = 0;
  if (!::ReadFile(H(handle_), buffer, DWORD(count), &done, nullptr)) return -1;
  return done;
}

std::int64_t File::Write(const void* buffer, std::size_t count) {
  DWORD done = 0;
  if (!::WriteFile(H(handle_), buffer, DWORD(count), &done, nullptr)) return -1;
  return done;
}

std::int64_t File::Seek(std::int64_t offset, Origin origin) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  DWORD method = origin == Origin::Begin ? FILE_BEGIN : origin == Origin::Current ? FILE_CURRENT : FILE_END;
  if (!::SetFilePointerEx(H(handle_), distance, &result, method)) return -1;
  return result.QuadPart;
}

std::int64_t File::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

bool File::SetEnd() { return ::SetEndOfFile(H(handle_)) != 0; }

bool File::RenameOver(const std::string& path) {
  // The native call, which takes the full path in the system's own form (\??\C:\...): every NT version
  // has it, while the Win32 way to rename through a handle came with Vista and reads its path differently
  // from one version (and from Wine) to the next. The Windows 95 family has neither.
  struct IoStatus {
    void* status;
    ULONG_PTR information;
  };
  struct RenameRecord {
    DWORD replaceIfExists;  // a BOOLEAN in the first byte
    HANDLE rootDirectory;
    DWORD nameBytes;
    WCHAR name[1];
  };
  constexpr int kFileRenameInformation = 10;
  using SetInformation = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  static const auto setInformation =
      reinterpret_cast<SetInformation>(SystemExport("ntdll.dll", "NtSetInformationFile"));
  const auto wide = win32::Wide(path);
  if (!wide) return false;
  std::wstring native;
  if (wide->rfind(L"\\\\?\\", 0) == 0) native = L"\\??\\" + wide->substr(4);
  else if (wide->size() > 2 && (*wide)[0] == L'\\' && (*wide)[1] == L'\\') native = L"\\??\\UNC\\" + wide->substr(2);
  else if (wide->size() > 3 && (*wide)[1] == L':' && (*wide)[2] == L'\\') native = L"\\??\\" + *wide;
  if (setInformation == nullptr || native.empty()) {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  std::vector<unsigned char> bytes(offsetof(RenameRecord, name) + native.size() * sizeof(WCHAR));
  auto* record = reinterpret_cast<RenameRecord*>(bytes.data());
  record->replaceIfExists = TRUE;
  record->nameBytes = DWORD(native.size() * sizeof(WCHAR));
  native.copy(record->name, native.size());
  IoStatus status{};
  return ::FlushFileBuffers(H(handle_)) &&
         setInformation(H(handle_), &status, record, ULONG(bytes.size()), kFileRenameInformation) >= 0;
}

bool File::Flush() { return ::FlushFileBuffers(H(handle_)) != 0; }

std::optional<TDateTime> File::LastWriteTime() {
  FILETIME written;
  if (!::GetFileTime(H(handle_), nullptr, nullptr, &written)) return std::nullopt;
  return win32::FileTimeToDateTime(written);
}

bool File::SetLastWriteTime(TDateTime time) {
  FILETIME written;
  if (!win32::DateTimeToFileTime(time, written)) return false;
  return ::SetFileTime(H(handle_), nullptr, nullptr, &written) != 0;
}

bool FileExists(const std::string& path) {
  DWORD a = AttributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = AttributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::int64_t> FileSize(const std::string& path) {
  auto a = Attributes(path);
  if (!a) return std::nullopt;
  return (std::int64_t(a->nFileSizeHigh) << 32) | a->nFileSizeLow;
}

std::optional<TDateTime> FileAge(const std::string& path) {
  auto a = Attributes(path);
  if (!a) return std::nullopt;
  return win32::FileTimeToDateTime(a->ftLastWriteTime);
}

bool DeleteFile(const std::string& path) {
  const SystemText name(path);
  return name && (NtFamily() ? ::DeleteFileW(name.W()) : ::DeleteFileA(name.A()));
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const SystemText source(from), target(to);
  return source && target &&
         (NtFamily() ? ::CopyFileW(source.W(), target.W(), failIfExists) : ::CopyFileA(source.A(), target.A(), failIfExists));
}

bool MoveFile(const std::string& from, const std::string& to) {
  const SystemText source(from), target(to);
  return source && target && (NtFamily() ? ::MoveFileW(source.W(), target.W()) : ::MoveFileA(source.A(), target.A()));
}

bool HardLink(const std::string& existing, const std::string& link) {
  // Windows 2000 and later have it; NT 4 and the 95 family do not.
  using CreateHardLinkFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES);
  const auto create = NtFamily() ? reinterpret_cast<CreateHardLinkFn>(SystemExport("kernel32.dll", "CreateHardLinkW"))
                                 : nullptr;
  const SystemText target(existing), name(link);
  return create != nullptr && target && name && create(name.W(), target.W(), nullptr);
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  File data = File::Open(from, Access::Write, Share::DenyNone, Disposition::OpenExisting);
  if (!data || !data.Flush()) return false;
  data.Close();
  // The 95 family has no MoveFileEx: the old file goes at the last moment instead.
  if (!NtFamily()) {
    if (AttributesOf(to) != INVALID_FILE_ATTRIBUTES && !DeleteFile(to)) return false;
    return MoveFile(from, to);
  }
  const SystemText source(from), target(to);
  return source && target && ::MoveFileExW(source.W(), target.W(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  const SystemText name(path);
  const DWORD attributes = AttributesOf(path);
  if (!name || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  const DWORD flag = FILE_ATTRIBUTE_READONLY;
  return SetAttributes(name, readOnly ? attributes | flag : attributes & ~flag);
}

bool MoveFileAtRestart(const std::string& from, const std::string& to) {
  // The 95 family keeps such moves in WININIT.INI (see the replacement at restart), never here.
  const SystemText source(from), target(to);
  return source && target &&
         ::MoveFileExW(source.W(), target.WOrNull(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
}

bool CreateDirectory(const std::string& path) {
  const SystemText name(path);
  return name && (NtFamily() ? ::CreateDirectoryW(name.W(), nullptr) : ::CreateDirectoryA(name.A(), nullptr));
}

bool RemoveDirectory(const std::string& path) {
  const SystemText name(path);
  return name && (NtFamily() ? ::RemoveDirectoryW(name.W()) : ::RemoveDirectoryA(name.A()));
}

namespace {

// One found entry of either form; nothing for "." and "..", and for a name the kit cannot hold (a lone
// surrogate, which no kit call could name again).
template <typename Data>
std::optional<FindData> Found(const Data& data, std::optional<std::string> name) {
  if (!name || *name == "." || *name == "..") return std::nullopt;
  FindData entry;
  entry.name = std::move(*name);
  entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.size = (std::int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry.lastWrite = win32::FileTimeToDateTime(data.ftLastWriteTime);
  return entry;
}

}  // namespace

std::vector<FindData> FindFiles(const std::string& pattern) {
  std::vector<FindData> result;
  const SystemText name(pattern);
  if (!name) return result;
  const auto add = [&](std::optional<FindData> entry) {
    if (entry) result.push_back(std::move(*entry));
  };
  if (NtFamily()) {
    WIN32_FIND_DATAW data;
    FindHandle find(::FindFirstFileW(name.W(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) return result;
    do add(Found(data, win32::Utf8(data.cFileName)));
    while (::FindNextFileW(find.get(), &data));
  } else {
    WIN32_FIND_DATAA data;
    FindHandle find(::FindFirstFileA(name.A(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) return result;
    do add(Found(data, Utf8FromAnsi(data.cFileName)));
    while (::FindNextFileA(find.get(), &data));
  }
  return result;
}

std::string CurrentDirectory() {
  return win32::SystemTextFrom(
             [](const SystemText*, wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); },
             [](const SystemText*, char* buffer, DWORD size) { return ::GetCurrentDirectoryA(size, buffer); })
      .value_or(std::string());
}

bool SetCurrentDirectory(const std::string& path) {
  // The current folder keeps to the plain form's length: the system takes no other.
  const SystemText name(path, SystemText::Plain);
  return name && (NtFamily() ? ::SetCurrentDirectoryW(name.W()) : ::SetCurrentDirectoryA(name.A()));
}

std::optional<std::string> FullPathName(const std::string& path) {
  const SystemText name(path, SystemText::Plain);
  if (!name) return std::nullopt;
  return win32::SystemTextFrom(
      [](const SystemText* path, wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(path->W(), size, buffer, nullptr); },
      [](const SystemText* path, char* buffer, DWORD size) { return ::GetFullPathNameA(path->A(), size, buffer, nullptr); },
      &name);
}

}  // namespace os

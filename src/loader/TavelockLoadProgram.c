/* The loading program, shipped as "setup.exe". It unpacks "setup.1" (from inside itself when it is a
   self-extractor, else from beside it) into a new folder of its own in the temporary directory and starts
   the installation program, the archive's first entry, with the switches types_Distribution.h lists (with
   *TODISK a self-extractor passes -f instead of -c -w). -w with this process's identifier tells the program
   that this one waits for it and removes the unpacked copy once it has ended, if the run leaves a note in
   the copy's folder that it has cleaned up. Without the note the copy stays: a run that waits for a restart
   still needs it, and a run that finds this process gone (ended from outside) removes its copy itself, as
   without -w. A transfer to disks never needs its copy again: it goes once the program has ended.

   Its own arguments follow the agreed ones (all but a leading *TODISK, which is its own); it waits for the
   installation program and ends with its exit code, so a script that runs setup.exe learns how the
   installation ended.

   It has to be small, since a self-extracting setup.exe shares a floppy with the installation program:
   plain C over kernel32 with zlib's inflateBack, no C runtime. The program starts at LoaderStart and provides
   the few C library routines zlib calls. Reading the archive is loader_archive.c's part, kept apart from
   Windows so that it is fuzzed natively. Whatever goes wrong ends in one message box (none when started
   with -q) and exit code 1603, never in a crash: every number read from the archive is checked before it
   is used.

   Its text is UTF-16 throughout, so that folders and arguments of any name and length reach the
   installation program whole, whatever the system's code page: the NT family takes it as it is, and the
   95 family, which knows its code page alone, gets that through the same few functions (see "The
   system"), or a message where the code page cannot hold a name.

   setup.exe is usually started from a downloads folder, where anything else downloaded lies too. The
   libraries a program imports, and those they import in turn, are looked for in the program's own
   folder first, before any of its code runs. So the program imports kernel32 alone, which the system
   always takes from its own directory, and loads every other library later, by its full path in the
   system directory. */
#include <windows.h>
#include <wintrust.h>

#include <stdarg.h>
#include <zlib.h>

#include "loader/loader_archive.h"

/* ---------------------------------------------------------------------------------------------------
   The C library routines zlib and the archive reader need, over the process heap. */

void* memcpy(void* to, const void* from, size_t count) {
  unsigned char* t = to;
  const unsigned char* f = from;
  while (count--) *t++ = *f++;
  return to;
}

void* memset(void* to, int value, size_t count) {
  unsigned char* t = to;
  while (count--) *t++ = (unsigned char)value;
  return to;
}

void* malloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void free(void* block) {
  if (block != NULL) HeapFree(GetProcessHeap(), 0, block);
}

/* The Adler-32 sum the archive's zlib streams end with, in place of zlib's, which is built for speed
   (unrolled, four times the size). This one is quick enough for the one program the loader unpacks. */
uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
  enum { kBase = 65521, kRun = 5552 };  /* the largest run whose sums cannot overflow 32 bits */
  unsigned long a = adler & 0xffff;
  unsigned long b = (adler >> 16) & 0xffff;
  if (buf == Z_NULL) return 1;
  while (len > 0) {
    uInt run = len < kRun ? len : kRun;
    len -= run;
    while (run-- > 0) {
      a += *buf++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return a | (b << 16);
}

/* ---------------------------------------------------------------------------------------------------
   Text, all of it UTF-16. Paths come from the system (the temporary folder, this program's own path) and
   may be as long as it allows, 32767 characters; the loader adds at most a few hundred to one (a folder
   of its own, an entry's name, a name found in that folder). Every path buffer holds both, so no path is
   ever cut short into another file's name. The buffers are static: .bss takes no room in the file, and a
   stack frame of that size would need probing. */

#define SYSTEM_PATH_SIZE 32768 /* the longest path the system gives, with its end */
#define PATH_SIZE (SYSTEM_PATH_SIZE + 512)
#define COMMAND_SIZE 32768     /* the longest command line a program can be started with */
#define MESSAGE_SIZE (PATH_SIZE + 512)
#define ENTRY_NAME_SIZE (TVK_HEADER_MAX_SOURCE_NAME + 1)

static size_t Length(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

/* Appends the strings up to a NULL to Text, an array of Size characters, cutting what does not fit. */
static void Append(WCHAR* text, size_t size, ...) {
  size_t length = Length(text);
  va_list parts;
  va_start(parts, size);
  for (const WCHAR* part = va_arg(parts, const WCHAR*); part != NULL; part = va_arg(parts, const WCHAR*))
    for (; *part != 0 && length + 1 < size; ++part) text[length++] = *part;
  va_end(parts);
  text[length] = 0;
}
#define APPEND(text, ...) Append(text, sizeof(text) / sizeof(WCHAR), __VA_ARGS__, (const WCHAR*)NULL)
#define COPY(text, value) ((text)[0] = 0, APPEND(text, value))

static WCHAR UpperAscii(WCHAR c) { return c >= 'a' && c <= 'z' ? (WCHAR)(c - 'a' + 'A') : c; }

static int SameText(const WCHAR* a, const WCHAR* b) {
  for (; *a != 0 && UpperAscii(*a) == UpperAscii(*b); ++a, ++b) {
  }
  return UpperAscii(*a) == UpperAscii(*b);
}

/* An entry's name, stored as bytes, in UTF-16 in Text (ENTRY_NAME_SIZE characters): UTF-8 under the
   header's mark, else the system's code page, as the kit reads it (a marked name that is no UTF-8 after
   all, or a system that knows no UTF-8 conversion, takes the code page too). The name was judged as
   stored bytes (TvkIsSafeFileName), which stays good after it: no byte outside ASCII becomes a separator,
   a dot or a blank. */
static void EntryText(const char* name, int utf8, WCHAR* text) {
  if (utf8 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, text, ENTRY_NAME_SIZE) != 0) return;
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, text, ENTRY_NAME_SIZE) == 0) text[0] = 0;
}

/* ---------------------------------------------------------------------------------------------------
   The system. The NT family takes UTF-16 names (the W calls); the 95 family implements almost none of
   those and takes its code page alone (the A calls). Everything the loader hands the system or takes
   from it goes through the few functions below, which choose, so the rest is written once. */

static BOOL g_nt;     /* set first thing */
static BOOL g_unheld; /* the 95 family's code page could not hold the last name meant for the system */
/* The last path handed to the system, in the form it takes it (in the 95 family's code page, at most two
   bytes a character). */
static WCHAR g_system[PATH_SIZE + 4];
static WCHAR g_roundTrip[PATH_SIZE];

/* Text in the 95 family's code page, in Bytes (Size of them); NULL when the code page cannot hold every
   character of it. A character it lacks must become neither its default character ("?", a wildcard) nor
   a look-alike ("L" for "Ł"): either names another file than the one meant. Systems that do not take
   WC_NO_BEST_FIT_CHARS put look-alikes in quietly, so the text must also come back unchanged. */
static const char* CodePageText(const WCHAR* text, char* bytes, int size) {
  BOOL lost = FALSE;
  int count;
  g_unheld = FALSE;
  count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, bytes, size, NULL, &lost);
  if (count == 0) count = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, size, NULL, &lost);
  if (count != 0 && !lost && MultiByteToWideChar(CP_ACP, 0, bytes, -1, g_roundTrip, PATH_SIZE) != 0) {
    const WCHAR* back = g_roundTrip;
    while (*text == *back && *text != 0) ++text, ++back;
    if (*text == *back) return bytes;
  }
  g_unheld = TRUE;
  SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return NULL;
}

/* Whether the "\\?\" form of Path names the same file. The system takes that form as it is, without
   making it whole, so it fits only a full path on a drive with backslashes and no part that is empty or
   ends in a dot or a blank (".", "..", "name."), which the short form resolves or drops. That is what the
   loader builds from the system's own answers. */
static int TakesLongForm(const WCHAR* path) {
  if (path[0] == 0 || path[1] != ':' || path[2] != '\\') return 0;
  for (const WCHAR* c = path + 3;; ++c) {
    if (*c == '/') return 0;
    if (*c == 0 || *c == '\\') {
      if (c[-1] == '\\' || c[-1] == '.' || c[-1] == ' ') return 0;
      if (*c == 0) return 1;
    }
  }
}

/* Path as the system takes it. The NT family stops at MAX_PATH characters (248 for a folder, which
   leaves room for an 8.3 name in it) unless given the "\\?\" form, made in g_system. The 95 family gets
   its code page, in g_system; NULL when that cannot hold the path. */
static const void* SystemPath(const WCHAR* path) {
  if (!g_nt) return CodePageText(path, (char*)g_system, sizeof g_system);
  if (Length(path) < MAX_PATH - 12 || !TakesLongForm(path)) return path;
  COPY(g_system, L"\\\\?\\");
  APPEND(g_system, path);
  return g_system;
}

/* What one of the 95 family's calls put in g_system, Length bytes of its code page, in UTF-16 in Text of
   Size characters. Returns as the W calls do: the length, 0 for nothing, Size or more when it does not
   fit. */
static DWORD FromCodePage(DWORD length, WCHAR* text, DWORD size) {
  int count;
  if (length == 0 || length >= sizeof g_system) return length;
  count = MultiByteToWideChar(CP_ACP, 0, (const char*)g_system, -1, text, (int)size);
  return count != 0 ? (DWORD)count - 1 : size;
}

/* The temporary folder, this program's path and the system directory, in buffers of PATH_SIZE
   characters; each a length that the caller checks against SYSTEM_PATH_SIZE. */
static DWORD TempPath(WCHAR* path) {
  return g_nt ? GetTempPathW(SYSTEM_PATH_SIZE, path)
              : FromCodePage(GetTempPathA(sizeof g_system, (char*)g_system), path, SYSTEM_PATH_SIZE);
}

static DWORD ModulePath(WCHAR* path) {
  return g_nt ? GetModuleFileNameW(NULL, path, SYSTEM_PATH_SIZE)
              : FromCodePage(GetModuleFileNameA(NULL, (char*)g_system, sizeof g_system), path, SYSTEM_PATH_SIZE);
}

static DWORD SystemDirectory(WCHAR* path) {
  return g_nt ? GetSystemDirectoryW(path, SYSTEM_PATH_SIZE)
              : FromCodePage(GetSystemDirectoryA((char*)g_system, sizeof g_system), path, SYSTEM_PATH_SIZE);
}

static HANDLE OpenPath(const WCHAR* path, DWORD access, DWORD share, DWORD disposition) {
  const void* name = SystemPath(path);
  if (name == NULL) return INVALID_HANDLE_VALUE;
  return g_nt ? CreateFileW(name, access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL)
              : CreateFileA(name, access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

static BOOL NewFolder(const WCHAR* path) {
  const void* name = SystemPath(path);
  return name != NULL && (g_nt ? CreateDirectoryW(name, NULL) : CreateDirectoryA(name, NULL));
}

static BOOL RemoveEmptyFolder(const WCHAR* path) {
  const void* name = SystemPath(path);
  return name != NULL && (g_nt ? RemoveDirectoryW(name) : RemoveDirectoryA(name));
}

/* Deletes a file, read-only or not. */
static void DeleteAnyFile(const WCHAR* path) {
  const void* name = SystemPath(path);
  if (name == NULL) return;
  if (g_nt) {
    SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name);
  } else {
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(name);
  }
}

static DWORD Attributes(const WCHAR* path) {
  const void* name = SystemPath(path);
  if (name == NULL) return INVALID_FILE_ATTRIBUTES;
  return g_nt ? GetFileAttributesW(name) : GetFileAttributesA(name);
}

/* The first file matching Pattern, or with Pattern NULL the next one of Search; FALSE when there is
   none. Found gets the attributes and the name. */
static BOOL FindFile(HANDLE* search, const WCHAR* pattern, WIN32_FIND_DATAW* found) {
  WIN32_FIND_DATAA bytes;
  BOOL any;
  if (g_nt) {
    if (pattern == NULL) return FindNextFileW(*search, found);
    *search = FindFirstFileW(SystemPath(pattern), found);
    return *search != INVALID_HANDLE_VALUE;
  }
  if (pattern == NULL) {
    any = FindNextFileA(*search, &bytes);
  } else {
    const void* name = SystemPath(pattern);
    *search = name != NULL ? FindFirstFileA(name, &bytes) : INVALID_HANDLE_VALUE;
    any = *search != INVALID_HANDLE_VALUE;
  }
  if (any) {
    found->dwFileAttributes = bytes.dwFileAttributes;
    if (MultiByteToWideChar(CP_ACP, 0, bytes.cFileName, -1, found->cFileName, MAX_PATH) == 0)
      found->cFileName[0] = 0;
  }
  return any;
}

/* Program (PATH_SIZE characters) in a form it can be started by. The system starts no program whose path
   reaches MAX_PATH (Wine in no form at all, Windows at best in the long one), so a program unpacked under
   a deep temporary folder is started by its short name, where the file system keeps one. */
static void StartablePath(WCHAR* program) {
  typedef DWORD(WINAPI * ShortPathFn)(LPCWSTR, LPWSTR, DWORD);
  static WCHAR shortName[PATH_SIZE];
  const WCHAR* name = shortName;
  ShortPathFn shortPath;
  DWORD length;
  if (!g_nt || Length(program) < MAX_PATH) return;
  /* Not imported: the 95 family's kernel32 may not name it at all, and then this program would not load. */
  shortPath = (ShortPathFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetShortPathNameW");
  if (shortPath == NULL) return;
  length = shortPath(SystemPath(program), shortName, PATH_SIZE);
  if (length == 0 || length >= PATH_SIZE) return;
  /* The long form in, the long form out. */
  if (name[0] == '\\' && name[1] == '\\' && name[2] == '?' && name[3] == '\\') name += 4;
  if (Length(name) >= MAX_PATH) return;
  program[0] = 0;
  Append(program, PATH_SIZE, name, (const WCHAR*)NULL);
}

/* Starts Program with the command line Command (which the system may change). */
static BOOL StartProgram(const WCHAR* program, WCHAR* command, PROCESS_INFORMATION* process) {
  static char line[2 * COMMAND_SIZE];
  /* The long form only where nothing else is left: the started program sees its own path in the form
     given. */
  const void* name = g_nt && Length(program) < MAX_PATH ? program : SystemPath(program);
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  if (g_nt) return CreateProcessW(name, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process);
  /* STARTUPINFOA differs only in the types of the strings it points to, and this one points to none. */
  return name != NULL && CodePageText(command, line, sizeof line) != NULL &&
         CreateProcessA(name, line, NULL, NULL, FALSE, 0, NULL, NULL, (STARTUPINFOA*)&startup, process);
}

/* ---------------------------------------------------------------------------------------------------
   Libraries */

/* A library from the system directory, by its full path; the libraries it imports are looked for there
   first as well. NULL when it cannot be loaded. */
static HMODULE LoadSystemLibrary(const WCHAR* name) {
  static WCHAR path[PATH_SIZE];
  const void* system;
  DWORD length = SystemDirectory(path);
  if (length == 0 || length >= SYSTEM_PATH_SIZE) return NULL;
  APPEND(path, L"\\", name);
  system = SystemPath(path);
  if (system == NULL) return NULL;
  return g_nt ? LoadLibraryExW(system, NULL, LOAD_WITH_ALTERED_SEARCH_PATH)
              : LoadLibraryExA(system, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

/* A function of a library from the system directory, or NULL. */
static void* SystemFunction(const WCHAR* library, const char* name) {
  HMODULE module = LoadSystemLibrary(library);
  return module != NULL ? (void*)GetProcAddress(module, name) : NULL;
}

/* ---------------------------------------------------------------------------------------------------
   Failures: one message box, exit code 1. */

static WCHAR g_folder[PATH_SIZE]; /* the folder being filled, to be removed on failure; "" when none */
/* The folder's mark that a run still uses it (TVK_RUNNING_MARK), held open from the folder's making until
   it is removed or this program ends. */
static HANDLE g_mark = INVALID_HANDLE_VALUE;

/* Removes the files of g_folder and the folder; reports whether it is gone. */
static int RemoveFolder(void) {
  static WCHAR pattern[PATH_SIZE], file[PATH_SIZE];
  WIN32_FIND_DATAW found;
  HANDLE search;
  int gone;
  if (g_mark != INVALID_HANDLE_VALUE) {
    CloseHandle(g_mark);
    g_mark = INVALID_HANDLE_VALUE;
  }
  if (g_folder[0] == 0) return 1;
  COPY(pattern, g_folder);
  APPEND(pattern, L"\\*");
  if (FindFile(&search, pattern, &found)) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      COPY(file, g_folder);
      APPEND(file, L"\\", found.cFileName);
      DeleteAnyFile(file);
    } while (FindFile(&search, NULL, &found));
    FindClose(search);
  }
  gone = RemoveEmptyFolder(g_folder) || Attributes(g_folder) == INVALID_FILE_ATTRIBUTES;
  g_folder[0] = 0;
  return gone;
}

/* Started with -q, the installation runs unattended: no message box, here either. */
static int g_quiet;

/* Shows the message Format on one line (unless quiet) and ends the program with exit code 1603. Each "%s"
   in it stands for the next argument, a text in UTF-16; the words around them are ASCII, kept as bytes
   (half the room). MessageBoxW is one of the few W calls the 95 family has. */
static _Noreturn void Fail(const char* format, ...) {
  static WCHAR text[MESSAGE_SIZE];
  size_t length = 0;
  va_list parts;
  va_start(parts, format);
  for (;; ++format) {
    const WCHAR* part = NULL;
    if (*format == 0) {
      /* The system never saw the name: say why, since the message alone would read as if it had. */
      if (!g_unheld) break;
      g_unheld = FALSE;
      format = ": the name has characters this system's code page cannot hold";
    }
    if (*format == '%') part = va_arg(parts, const WCHAR*), ++format;
    if (part == NULL) {
      if (length + 1 < MESSAGE_SIZE) text[length++] = (WCHAR)(unsigned char)*format;
    } else {
      for (; *part != 0 && length + 1 < MESSAGE_SIZE; ++part) text[length++] = *part < ' ' ? ' ' : *part;
    }
  }
  va_end(parts);
  text[length] = 0;
  RemoveFolder();
  if (!g_quiet) {
    typedef int(WINAPI * MessageBoxFn)(HWND, LPCWSTR, LPCWSTR, UINT);
    MessageBoxFn show = (MessageBoxFn)SystemFunction(L"user32.dll", "MessageBoxW");
    if (show != NULL) show(NULL, text, L"Setup", MB_OK | MB_ICONSTOP);
  }
  ExitProcess(TVK_EXIT_FAILED);
}

/* ---------------------------------------------------------------------------------------------------
   Files */

static HANDLE OpenForReading(const WCHAR* path) {
  return OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

/* The size of an open file; files beyond 4 GB count as 4 GB, more than any archive position reaches. */
static ULONGLONG FileSize(HANDLE file) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  return high != 0 ? 0xFFFFFFFFull : low;
}

/* Exactly Count bytes from Position of the file Context, or false. */
static int ReadAt(void* context, uint64_t position, void* buffer, uint32_t count) {
  LONG high = 0;
  DWORD done = 0;
  if (position > 0x7FFFFFFFull) return FALSE;
  if (SetFilePointer((HANDLE)context, (LONG)position, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return FALSE;
  return ReadFile((HANDLE)context, buffer, count, &done, NULL) && done == count;
}

/* ---------------------------------------------------------------------------------------------------
   The archive, read by loader_archive.c. */

typedef struct {
  LoaderArchive reader;
  WCHAR path[PATH_SIZE]; /* the file that holds it, for messages */
} Archive;

static _Noreturn void Damaged(const Archive* archive) {
  Fail("The installation archive %s is damaged", archive->path);
}

static void ReadEntry(const Archive* archive, ULONGLONG position, LONG index, LoaderEntry* entry) {
  switch (LoaderReadEntry(&archive->reader, position, index, entry)) {
    case LOADER_OK:
      return;
    case LOADER_UNUSABLE_NAME: {
      WCHAR name[ENTRY_NAME_SIZE];
      EntryText(entry->name, entry->utf8, name);
      Fail("The installation archive %s holds a file with an unusable name: %s", archive->path, name);
    }
    default:
      Damaged(archive);
  }
}

/* Opens the archive (unless it is open already) and checks its prefix. */
static void OpenArchive(Archive* archive) {
  HANDLE file = archive->reader.context != NULL ? archive->reader.context : OpenForReading(archive->path);
  if (file == INVALID_HANDLE_VALUE) Fail("Cannot open the installation archive %s", archive->path);
  archive->reader.read = ReadAt;
  archive->reader.context = file;
  if (archive->reader.limit == 0) archive->reader.limit = FileSize(file);
  switch (LoaderOpen(&archive->reader)) {
    case LOADER_OK:
      return;
    case LOADER_EMPTY:
      Fail("The installation archive %s holds no installation program", archive->path);
    default:
      Damaged(archive);
  }
}

/* Walks the whole chain of headers without unpacking: a damaged archive fails before a folder is made.
   The name of the first entry goes to Program (ENTRY_NAME_SIZE characters). */
static void CheckArchive(const Archive* archive, WCHAR* program) {
  ULONGLONG position = archive->reader.start + TVK_PREFIX_SIZE;
  for (LONG i = 0; i < archive->reader.count; ++i) {
    LoaderEntry entry;
    ReadEntry(archive, position, i, &entry);
    if (i == 0) EntryText(entry.fileName, entry.utf8, program);
    position = entry.next;
  }
}

/* Archive dates are days since 1899-12-30 in local time; a date no file can carry is left out. */
static void SetFileDate(HANDLE file, double date) {
  const double daysBefore1601 = -109205.0, daysBefore10000 = 2958466.0, ticksPerDay = 864000000000.0;
  FILETIME local, utc;
  LONGLONG ticks;
  if (!(date >= daysBefore1601 && date < daysBefore10000)) return;
  ticks = (LONGLONG)((date - daysBefore1601) * ticksPerDay + 0.5);
  local.dwLowDateTime = (DWORD)ticks;
  local.dwHighDateTime = (DWORD)((ULONGLONG)ticks >> 32);
  if (LocalFileTimeToFileTime(&local, &utc)) SetFileTime(file, NULL, NULL, &utc);
}

static int WriteTo(void* context, const void* buffer, uint32_t count) {
  DWORD written;
  return WriteFile((HANDLE)context, buffer, count, &written, NULL) && written == count;
}

/* Unpacks one entry into the new folder, as a file no one else made first. */
static void ExtractEntry(const Archive* archive, const LoaderEntry* entry) {
  static WCHAR target[PATH_SIZE];
  WCHAR name[ENTRY_NAME_SIZE];
  HANDLE out;
  LoaderResult result;

  EntryText(entry->fileName, entry->utf8, name);
  COPY(target, g_folder);
  APPEND(target, L"\\", name);
  out = OpenPath(target, GENERIC_WRITE, 0, CREATE_NEW);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      Fail("The installation archive %s holds two files named %s", archive->path, name);
    Fail("Cannot create the file %s", target);
  }
  result = LoaderInflate(&archive->reader, entry, WriteTo, out);
  if (result == LOADER_OK) SetFileDate(out, entry->date);
  if (!CloseHandle(out) && result == LOADER_OK) result = LOADER_WRITE_FAILED;
  if (result == LOADER_NO_MEMORY) Fail("Not enough memory to unpack %s", archive->path);
  if (result == LOADER_WRITE_FAILED) Fail("Cannot write the file %s", target);
  if (result != LOADER_OK)
    Fail("The installation archive %s is damaged at the file %s", archive->path, name);
}

/* ---------------------------------------------------------------------------------------------------
   Start-up */

/* Loads only from the system directory from now on, where the system allows choosing. */
static void RestrictLibrarySearch(void) {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SetDefaultDllDirectoriesFn setDefault;
  SetDllDirectoryFn setDirectory;
  if (kernel == NULL) return;
  setDefault = (SetDefaultDllDirectoriesFn)(void*)GetProcAddress(kernel, "SetDefaultDllDirectories");
  setDirectory = (SetDllDirectoryFn)(void*)GetProcAddress(kernel, "SetDllDirectoryA");
  if (setDirectory != NULL) setDirectory("");
  if (setDefault != NULL) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

/* A signed setup.exe whose signature no longer matches its bytes was changed after signing, by damage or
   by someone: it is refused before anything is unpacked. The system judges (WinVerifyTrust); its answers
   in the security facility (0x8009xxxx: a bad digest, a signature or certificate that does not verify, an
   encoding it cannot read) mean the signature is there but does not hold. Everything else lets the file
   run as an unsigned one does: no signature, a certificate the system does not trust (a company's own, a
   throw-away one; trust is the system's own prompt to ask), or no way to check at all (no wintrust.dll on
   the oldest systems). */
static void CheckSignature(const WCHAR* self) {
  typedef LONG(WINAPI * VerifyTrustFn)(HWND, const GUID*, LPVOID);
  /* WINTRUST_ACTION_GENERIC_VERIFY_V2 */
  static const GUID action = {0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};
  static WINTRUST_FILE_INFO file;
  static WINTRUST_DATA data; /* the system writes into it */
  VerifyTrustFn verify = (VerifyTrustFn)SystemFunction(L"wintrust.dll", "WinVerifyTrust");
  file.cbStruct = sizeof file;
  /* The system opens the file itself, so a long path goes in the form that reaches it: a file it cannot
     open would pass for an unsigned one. wintrust takes UTF-16 in both families. */
  file.pcwszFilePath = g_nt ? SystemPath(self) : self;
  /* Judged from the file alone, without a window: no revocation lists, no certificate fetched from the net. */
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  if (verify != NULL && ((ULONG)verify((HWND)INVALID_HANDLE_VALUE, &action, &data) >> 16) == 0x8009)
    Fail("The setup program %s was changed after it was signed", self);
}

/* Random bytes from the system's generator, loaded from the system directory. Without one (the oldest
   systems), a mix of clocks and identifiers, which the exclusive creation of the folder still guards. */
static void RandomBytes(void* buffer, DWORD count) {
  typedef BOOLEAN(WINAPI * RtlGenRandomFn)(PVOID, ULONG);
  typedef BOOL(WINAPI * AcquireFn)(ULONG_PTR*, LPCSTR, LPCSTR, DWORD, DWORD);
  typedef BOOL(WINAPI * GenRandomFn)(ULONG_PTR, DWORD, BYTE*);
  typedef BOOL(WINAPI * ReleaseFn)(ULONG_PTR, DWORD);
  const DWORD providerRsaFull = 1, verifyContext = 0xF0000000;  /* PROV_RSA_FULL, CRYPT_VERIFYCONTEXT */
  static HMODULE advapi;
  static BOOL loaded;
  static ULONGLONG counter;
  unsigned char* bytes = buffer;

  if (!loaded) {
    loaded = TRUE;
    advapi = LoadSystemLibrary(L"advapi32.dll");
  }
  if (advapi != NULL) {
    RtlGenRandomFn generate = (RtlGenRandomFn)(void*)GetProcAddress(advapi, "SystemFunction036");
    AcquireFn acquire = (AcquireFn)(void*)GetProcAddress(advapi, "CryptAcquireContextA");
    GenRandomFn genRandom = (GenRandomFn)(void*)GetProcAddress(advapi, "CryptGenRandom");
    ReleaseFn release = (ReleaseFn)(void*)GetProcAddress(advapi, "CryptReleaseContext");
    ULONG_PTR provider;
    if (generate != NULL && generate(buffer, count)) return;
    if (acquire != NULL && genRandom != NULL && release != NULL &&
        acquire(&provider, NULL, NULL, providerRsaFull, verifyContext)) {
      BOOL done = genRandom(provider, count, bytes);
      release(provider, 0);
      if (done) return;
    }
  }
  for (DWORD i = 0; i < count; ++i) {
    LARGE_INTEGER now;
    FILETIME time;
    ULONGLONG x;
    QueryPerformanceCounter(&now);
    GetSystemTimeAsFileTime(&time);
    x = (ULONGLONG)now.QuadPart ^ ((ULONGLONG)time.dwHighDateTime << 32 | time.dwLowDateTime) ^
        ((ULONGLONG)GetCurrentProcessId() << 32 | GetTickCount()) ^ (ULONGLONG)(ULONG_PTR)&now ^
        (++counter * 0x9E3779B97F4A7C15ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    bytes[i] = (unsigned char)x;
  }
}

/* A new folder with a name no one can guess, made by this call alone: an existing one is never used. */
static void NewPrivateFolder(void) {
  static const char hex[] = "0123456789abcdef";
  static WCHAR temp[PATH_SIZE], mark[PATH_SIZE];
  DWORD length = TempPath(temp);
  if (length == 0 || length >= SYSTEM_PATH_SIZE) Fail("Cannot find the temporary folder");
  if (temp[length - 1] != '\\') APPEND(temp, L"\\");
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    WCHAR name[4 + 2 * sizeof random];
    RandomBytes(random, sizeof random);
    name[0] = 't';
    name[1] = 'v';
    name[2] = 'k';
    for (size_t i = 0; i < sizeof random; ++i) {
      name[3 + 2 * i] = (WCHAR)hex[random[i] >> 4];
      name[4 + 2 * i] = (WCHAR)hex[random[i] & 15];
    }
    name[3 + 2 * sizeof random] = 0;
    COPY(g_folder, temp);
    APPEND(g_folder, name);
    if (NewFolder(g_folder)) {
      COPY(mark, g_folder);
      APPEND(mark, L"\\" TVK_RUNNING_MARK);
      g_mark = OpenPath(mark, GENERIC_READ, FILE_SHARE_READ, CREATE_NEW);
      return;
    }
  }
  g_folder[0] = 0;
  Fail("Cannot create a folder in %s", temp);
}

/* Value in decimal, written to Text (room for 11 characters). */
static const WCHAR* Decimal(DWORD value, WCHAR* text) {
  WCHAR digits[10];
  int count = 0;
  do {
    digits[count++] = (WCHAR)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = 0;
  return text;
}

/* The command line after the program's name: its arguments, as they were written. The 95 family gives
   it in its code page, which UTF-16 holds whole. */
static const WCHAR* Arguments(void) {
  static WCHAR converted[COMMAND_SIZE];
  const WCHAR* c = converted;
  int quoted = 0;
  if (g_nt) c = GetCommandLineW();
  else if (MultiByteToWideChar(CP_ACP, 0, GetCommandLineA(), -1, converted, COMMAND_SIZE) == 0)
    Fail("The command line is too long");
  while (*c != 0 && *c <= ' ') ++c;
  for (; *c != 0 && (quoted || *c > ' '); ++c)
    if (*c == '"') quoted = !quoted;
  while (*c != 0 && *c <= ' ') ++c;
  return c;
}

/* The argument that starts at Arguments, split the way the kit splits command lines, into Argument;
   returns where the next one starts. */
static const WCHAR* NextArgument(const WCHAR* c, WCHAR* argument, size_t size) {
  size_t length = 0;
  int quoted = 0;
  for (; *c != 0 && (quoted || *c > ' '); ++c) {
    if (*c == '"') quoted = !quoted;
    else if (length + 1 < size) argument[length++] = *c;
  }
  argument[length] = 0;
  while (*c != 0 && *c <= ' ') ++c;
  return c;
}

/* Whether the arguments hold the quiet switch (-q, in either case). */
static int HasQuietSwitch(const WCHAR* c) {
  WCHAR argument[16];
  while (*c != 0) {
    c = NextArgument(c, argument, sizeof argument / sizeof argument[0]);
    if (argument[0] == '-' && (argument[1] | 0x20) == TVK_SWITCH_QUIET[0]) return 1;
  }
  return 0;
}

/* Finds setup.1 for the loading program at Self: inside Self, where a self-extractor's extraction record
   says (at its end, or before the certificate table its headers name), or beside it in OwnFolder.
   Nonzero for a self-extractor. */
static int FindSetupArchive(const WCHAR* self, const WCHAR* ownFolder, Archive* archive) {
  const unsigned char* image = (const unsigned char*)GetModuleHandleA(NULL);
  TvkExtractionRecord record;
  HANDLE own;
  /* Only a file whose headers (here as the system loaded them) name a certificate table can carry a
     signature. An unsigned one is not judged: asking would load wintrust and what it needs, the window
     system among them, which would double the time this program takes. */
  const uint32_t certificates = TvkCertificateTableAt(image, TVK_HEADERS_READ);
  if (certificates != 0) CheckSignature(self);
  own = OpenForReading(self);
  if (TvkFindExtractionRecordBefore(ReadAt, own, FileSize(own), certificates, &record)) {
    COPY(archive->path, self);
    archive->reader.context = own;
    archive->reader.start = (ULONGLONG)record.setupStart;
    archive->reader.limit = (ULONGLONG)record.setupEnd + 1;
    return 1;
  }
  CloseHandle(own);
  COPY(archive->path, ownFolder);
  APPEND(archive->path, L"\\" TVK_SETUP_ARCHIVE);
  if (Attributes(archive->path) == INVALID_FILE_ATTRIBUTES)
    Fail("Cannot find the installation archive %s", archive->path);
  return 0;
}

/* Unpacks every entry of the checked archive into the private folder, and closes the archive. */
static void UnpackArchive(Archive* archive) {
  ULONGLONG position = archive->reader.start + TVK_PREFIX_SIZE;
  NewPrivateFolder();
  for (LONG i = 0; i < archive->reader.count; ++i) {
    LoaderEntry entry;
    ReadEntry(archive, position, i, &entry);
    ExtractEntry(archive, &entry);
    position = entry.next;
  }
  CloseHandle((HANDLE)archive->reader.context);
}

/* Starts Program with Command and waits for its end; its exit code, or TVK_EXIT_FAILED when it cannot be
   had. The unpacked copy goes afterwards when the program left the note that says so, or after a transfer
   to disks. */
static DWORD RunProgram(const WCHAR* program, WCHAR* command, BOOL transfer) {
  static WCHAR unpacked[PATH_SIZE], note[PATH_SIZE];
  DWORD exitCode = TVK_EXIT_FAILED;
  BOOL ended;
  PROCESS_INFORMATION process;
  if (!StartProgram(program, command, &process)) Fail("Cannot start %s", program);
  /* The unpacked copy is the installation program's now, until it leaves the note. */
  COPY(unpacked, g_folder);
  g_folder[0] = 0;
  CloseHandle(process.hThread);
  /* Whoever started setup.exe learns how the installation ended. */
  ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0;
  if (!ended || !GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = TVK_EXIT_FAILED;
  CloseHandle(process.hProcess);
  COPY(note, unpacked);
  APPEND(note, L"\\" TVK_CLEANED_UP_NOTE);
  if (ended && (transfer || Attributes(note) != INVALID_FILE_ATTRIBUTES)) {
    /* The system may hold the program's file for a moment after its end: try again for up to two
       seconds. */
    for (int attempt = 0; attempt < 200; ++attempt) {
      COPY(g_folder, unpacked);
      if (RemoveFolder()) break;
      Sleep(10);
    }
  }
  return exitCode;
}

static DWORD Run(void) {
  static WCHAR self[PATH_SIZE], ownFolder[PATH_SIZE], program[PATH_SIZE];
  static WCHAR command[COMMAND_SIZE], argument[16], number[11];
  static Archive archive;
  const WCHAR* arguments;
  WCHAR programName[ENTRY_NAME_SIZE];
  size_t nameStart = 0;
  DWORD length;
  BOOL selfExtracting, transfer;

  /* The 95 family sets the version's high bit. */
  g_nt = (GetVersion() & 0x80000000u) == 0;
  RestrictLibrarySearch();
  arguments = Arguments();
  g_quiet = HasQuietSwitch(arguments);
  length = ModulePath(self);
  if (length == 0 || length >= SYSTEM_PATH_SIZE) Fail("Cannot find the path of the setup program");
  for (DWORD i = 0; i < length; ++i)
    if (self[i] == '\\' || self[i] == '/' || self[i] == ':') nameStart = i + 1;
  COPY(ownFolder, self);
  ownFolder[nameStart] = 0;
  if (nameStart > 0 && ownFolder[nameStart - 1] == '\\') ownFolder[nameStart - 1] = 0;

  selfExtracting = FindSetupArchive(self, ownFolder, &archive);
  OpenArchive(&archive);
  CheckArchive(&archive, programName);
  UnpackArchive(&archive);

  COPY(program, g_folder);
  APPEND(program, L"\\", programName);
  StartablePath(program);
  COPY(command, L"\"");
  APPEND(command, program, L"\" \"-" TVK_SWITCH_SOURCE, ownFolder, L"\"");
  {
    /* *TODISK is the loader's own word: a self-extractor copies itself to disks, a plain setup ignores it. */
    const WCHAR* next = NextArgument(arguments, argument, sizeof argument / sizeof argument[0]);
    const int toDisk = SameText(argument, L"*TODISK");
    if (toDisk) arguments = next;
    if (selfExtracting) APPEND(command, L" \"-" TVK_SWITCH_SELF_EXTRACT, self + nameStart, L"\"");
    transfer = toDisk && selfExtracting;
    if (transfer) APPEND(command, L" -" TVK_SWITCH_FLOPPIES);
    else APPEND(command, L" -" TVK_SWITCH_CLEANUP L" -" TVK_SWITCH_LOADER_WAITS, Decimal(GetCurrentProcessId(), number));
  }
  /* The rest of setup.exe's own arguments go to the installation program as they were written. */
  if (*arguments != 0) APPEND(command, L" ", arguments);
  if (Length(command) + 1 >= COMMAND_SIZE) Fail("The command line is too long");
  return RunProgram(program, command, transfer);
}

void LoaderStart(void) { ExitProcess(Run()); }

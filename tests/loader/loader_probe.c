/* Stands in for the installation program in the loading program's tests: writes its own path and its
   command line, one to a line, in UTF-8, to the file named by TVK_LOADER_PROBE_OUT. The file appears whole
   (it is written under another name first), so a test can wait for it. When TVK_LOADER_PROBE_NOTE names a
   file, it leaves an empty one of that name beside itself, as the installation program leaves the loader
   its note. It ends with the exit code named by TVK_LOADER_PROBE_EXIT, or 0.

   It reads and writes UTF-16 names, whatever the code page, and takes paths of any length: it is started
   from folders with names outside the code page and from folders deeper than MAX_PATH. */
#include <windows.h>

#define PATH_SIZE 32768

static WCHAR g_self[PATH_SIZE + 4], g_out[PATH_SIZE + 8], g_temp[PATH_SIZE + 8];
static char g_utf8[3 * PATH_SIZE];

/* Text in UTF-8 to File. */
static BOOL WriteText(HANDLE file, const WCHAR* text) {
  DWORD written;
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, g_utf8, sizeof g_utf8, NULL, NULL);
  return length > 0 && WriteFile(file, g_utf8, (DWORD)length - 1, &written, NULL);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  WCHAR* self;
  DWORD written, length;
  HANDLE file;
  (void)instance, (void)previous, (void)commandLine, (void)show;
  length = GetEnvironmentVariableW(L"TVK_LOADER_PROBE_OUT", g_out, PATH_SIZE);
  if (length == 0 || length >= PATH_SIZE) return 2;
  /* Its own path as the system gives it, written out; kept in the "\\?\" form, so that the note beside
     it can be made however deep it lies. */
  length = GetModuleFileNameW(NULL, g_self + 4, PATH_SIZE);
  if (length == 0 || length >= PATH_SIZE) return 2;
  self = g_self + 4;
  if (!(self[0] == '\\' && self[1] == '\\' && self[2] == '?' && self[3] == '\\')) {
    self = g_self;
    CopyMemory(self, L"\\\\?\\", 4 * sizeof(WCHAR));
  }
  lstrcpyW(g_temp, g_out);
  lstrcatW(g_temp, L".tmp");
  file = CreateFileW(g_temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  if (!WriteText(file, g_self + 4) || !WriteFile(file, "\n", 1, &written, NULL) ||
      !WriteText(file, GetCommandLineW()))
    return 2;
  CloseHandle(file);
  if (!MoveFileW(g_temp, g_out)) return 2;
  length = GetEnvironmentVariableW(L"TVK_LOADER_PROBE_NOTE", g_out, PATH_SIZE);
  if (length > 0 && length < PATH_SIZE) {
    WCHAR* name = self + lstrlenW(self);
    while (name > self && name[-1] != '\\') --name;
    if ((size_t)(name - g_self) + length >= sizeof g_self / sizeof g_self[0]) return 2;
    lstrcpyW(name, g_out);
    file = CreateFileW(self, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(file);
  }
  {
    WCHAR code[16];
    DWORD exitCode = 0;
    length = GetEnvironmentVariableW(L"TVK_LOADER_PROBE_EXIT", code, sizeof code / sizeof code[0]);
    if (length > 0 && length < sizeof code / sizeof code[0])
      for (const WCHAR* c = code; *c >= '0' && *c <= '9'; ++c) exitCode = exitCode * 10 + (DWORD)(*c - '0');
    return (int)exitCode;
  }
}

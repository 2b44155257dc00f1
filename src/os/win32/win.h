// <windows.h> for the code that calls Win32 (src/os/win32, the GUI back end, the app, the Windows tests),
// without the A/W macros whose names the kit's own functions share: that code calls the A forms by name.
#pragma once

#include <windows.h>

#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory
#undef WritePrivateProfileString
#undef MessageBox
#undef RegDeleteKey
#undef PostMessage
#undef TextOut

#include <string>

#include "os/os.h"

namespace os::win32 {

// FILETIME (UTC) to a local TDateTime and back.
TDateTime FileTimeToDateTime(const FILETIME& utc);
bool DateTimeToFileTime(TDateTime local, FILETIME& utc);

}  // namespace os::win32

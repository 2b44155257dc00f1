/*
 * Drives the windows of other programs: finds them by caption, reads and changes their controls,
 * presses buttons and keys, and takes pictures of them. Nearly all waiting goes through Poll,
 * which repeats a fresh search until it succeeds; when time runs out, the caller throws a UiError
 * that lists what was there instead. Searches for controls build on ListControls, which takes a
 * new snapshot on each call, so indexes and handles are only as good as the moment they were read.
 * Text is exchanged by messages with a time limit, while clicks and keys are posted, so a program
 * that hangs or opens a modal dialog does not block the caller.
 */
#include "ui_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include "support/win32_text.h"

namespace tvkui {

namespace {

// The pause between two probes; a wait may overrun its timeout by about this much plus the time of
// the last probe.
constexpr unsigned kPollMs = 50;
// How long another program may take to answer a message before it counts as hung.
constexpr unsigned kAnswerMs = 5000;
// Message boxes give their message text this control id.
constexpr int kMessageTextId = 0xFFFF;

using Clock = std::chrono::steady_clock;

// Calls `probe` every kPollMs until it returns true or the time is up; whether it returned true.
template <typename Probe>
bool Poll(unsigned timeoutMs, Probe probe) {
  // The steady clock keeps the deadline right when the system time is changed.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Probing before looking at the clock gives at least one try even with a timeout of 0, and one
    // last try after the final sleep.
    if (probe()) return true;
    if (Clock::now() >= end) return false;
    ::Sleep(kPollMs);
  }
}

std::string Seconds(unsigned ms) {
  char buffer[32];
  // 10000 ms reads "10.0 s".
  std::snprintf(buffer, sizeof buffer, "%.1f s", ms / 1000.0);
  return buffer;
}

using tvktest::Utf8;
using tvktest::Wide;

bool SameClass(const std::string& a, const std::string& b) {
  // Window class names are case-insensitive in Windows, so "edit" finds an "Edit" control.
  return a.size() == b.size() && ::lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at this window.
  return TRUE;
}

BOOL CALLBACK AddVisibleWindow(HWND window, LPARAM list) {
  if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  // Text made only of blanks has no first character to keep, and substr would throw on npos.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Lists the visible buttons for error messages, for example "OK", "Apply" (disabled).
std::string DescribeButtons(HWND window) {
  std::string list;
  for (const Control& control : ListControls(window)) {
    if (!SameClass(control.className, "Button") || !control.visible) continue;
    if (!list.empty()) list += ", ";
    list += Quoted(control.text);
    if (!control.enabled) list += " (disabled)";
  }
  return list.empty() ? "none" : list;
}

}  // namespace

// ---- Top-level windows ----

std::vector<HWND> VisibleWindows() {
  std::vector<HWND> windows;
  ::EnumWindows(AddVisibleWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string ClassName(HWND window) {
  // Class names have at most 256 characters. When the call fails, n is 0 and the result is empty.
  char buffer[256];
  int n = ::GetClassNameA(window, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? n : 0);
}

std::string Caption(HWND window) {
  // GetWindowText reads the caption of another program's window without sending it a message.
  wchar_t buffer[1024];
  // A caption of more than 1023 characters is cut here, so FindWindowByCaption cannot match it in
  // full.
  int n = ::GetWindowTextW(window, buffer, int(std::size(buffer)));
  return Utf8(std::wstring_view(buffer, n > 0 ? n : 0));
}

std::vector<std::string> VisibleWindowCaptions() {
  std::vector<std::string> captions;
  for (HWND window : VisibleWindows()) {
    std::string caption = Quoted(Caption(window));
    std::string className = ClassName(window);
    // #32770 is the system's class for dialogs, message boxes included; the mark helps to spot an
    // unexpected one in an error message.
    if (className == "#32770") caption += " [" + className + "]";
    captions.push_back(caption);
  }
  return captions;
}

std::string DescribeVisibleWindows() {
  std::vector<std::string> captions = VisibleWindowCaptions();
  if (captions.empty()) return "no visible windows";
  std::string list = "visible windows: ";
  for (size_t i = 0; i < captions.size(); ++i) list += (i ? ", " : "") + captions[i];
  return list;
}

// The comparison is exact and case-sensitive. Among windows with the same caption the first one
// enumerated wins, which is normally the topmost.
HWND FindWindowByCaption(const std::string& caption) {
  for (HWND window : VisibleWindows())
    if (Caption(window) == caption) return window;
  return nullptr;
}

HWND WaitForWindow(const std::string& caption, unsigned timeoutMs) {
  HWND found = nullptr;
  // The probe leaves its result in found, so the window returned is the very one that ended the
  // wait.
  if (Poll(timeoutMs, [&] { return (found = FindWindowByCaption(caption)) != nullptr; })) return found;
  throw UiError("no window " + Quoted(caption) + " within " + Seconds(timeoutMs) + "; " + DescribeVisibleWindows());
}

void WaitUntilGone(const std::string& caption, unsigned timeoutMs) {
  // Looks for the caption, not for one particular window: a second window with the same caption
  // keeps the wait going, and a hidden window counts as gone.
  if (Poll(timeoutMs, [&] { return FindWindowByCaption(caption) == nullptr; })) return;
  throw UiError("window " + Quoted(caption) + " still there after " + Seconds(timeoutMs) + "; " +
                DescribeVisibleWindows());
}

// ---- Controls ----

std::vector<Control> ListControls(HWND window) {
  // EnumChildWindows walks all descendants, each parent before its children.
  std::vector<HWND> children;
  ::EnumChildWindows(window, AddWindow, reinterpret_cast<LPARAM>(&children));
  std::vector<Control> controls;
  // The handles are collected before any control is asked for its text, so no messages are sent to
  // the other program during the enumeration.
  for (HWND child : children) {
    Control control;
    control.hwnd = child;
    control.className = ClassName(child);
    // Masked to 16 bits so that an id of -1, usual for static text, reads as 0xFFFF and compares
    // equal to kMessageTextId.
    control.id = static_cast<int>(::GetWindowLongPtrA(child, GWLP_ID)) & 0xFFFF;
    control.visible = ::IsWindowVisible(child) != FALSE;
    control.enabled = ::IsWindowEnabled(child) != FALSE;
    // One control that does not answer must not spoil the whole list. Caption sends no message to
    // another program, so the fallback cannot hang, though it may not give the contents of an edit
    // field.
    try {
      control.text = GetText(child);
    } catch (const UiError&) {
      control.text = Caption(child);
    }
    ::GetWindowRect(child, &control.rect);
    controls.push_back(std::move(control));
  }
  return controls;
}

Control FindControl(HWND window, const std::string& className, const std::string& text, bool visibleOnly) {
  const bool button = SameClass(className, "Button");
  for (Control& control : ListControls(window)) {
    if (!SameClass(control.className, className) || (visibleOnly && !control.visible)) continue;
    // Button texts are compared without their "&" marks; those of other classes must match
    // exactly. When nothing matches, the empty Control returned below has a null hwnd, which is
    // what callers test.
    if (button ? ButtonTextMatches(control.text, text) : control.text == text) return control;
  }
  return Control();
}

Control FindControlByIndex(HWND window, const std::string& className, int index, bool visibleOnly) {
  int seen = 0;
  for (Control& control : ListControls(window)) {
    if (!SameClass(control.className, className) || (visibleOnly && !control.visible)) continue;
    // Only controls that passed the filter are counted. With a hidden Edit followed by two visible
    // ones, index 1 and visibleOnly give the third Edit.
    if (seen++ == index) return control;
  }
  return Control();
}

Control WaitForControl(HWND window, const std::string& className, int index, unsigned timeoutMs) {
  Control found;
  if (Poll(timeoutMs, [&] { return (found = FindControlByIndex(window, className, index)).hwnd != nullptr; }))
    return found;
  // Counted afresh for the message, so the number may differ from what the last probe saw.
  int count = 0;
  for (const Control& control : ListControls(window))
    if (SameClass(control.className, className) && control.visible) ++count;
  throw UiError("no visible " + Quoted(className) + " control number " + std::to_string(index) + " (from 0) in " +
                Quoted(Caption(window)) + " within " + Seconds(timeoutMs) + "; it has " + std::to_string(count) + " visible");
}

std::string GetText(HWND control) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length))
    throw UiError("the window of class " + Quoted(ClassName(control)) + " did not answer WM_GETTEXTLENGTH");
  // One more character for the terminating null, which the size given to WM_GETTEXT includes.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kAnswerMs, &copied))
    throw UiError("the window of class " + Quoted(ClassName(control)) + " did not answer WM_GETTEXT");
  // The text may change between the two messages, and the reported length may be larger than what
  // is copied. The smaller number drops the terminator and any unused rest.
  text.resize(std::min<size_t>(copied, length));
  return Utf8(text);
}

void SetText(HWND control, const std::string& text) {
  DWORD_PTR result = 0;
  const std::wstring wide = Wide(text);
  // Fails in two ways: the call returns 0 when the window did not answer in time, and result is 0
  // when it answered but refused the text.
  if (!::SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                             kAnswerMs, &result) ||
      !result)
    throw UiError("the window of class " + Quoted(ClassName(control)) + " did not take the text " + Quoted(text));
}

// Turns a button's text into what the user sees: a single "&" marks the access key and is dropped,
// a double one stands for a real "&". " &Save && Close " becomes "Save & Close".
std::string PlainButtonText(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      plain += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      plain += '&';
      // Skips the second "&" of the pair, which would otherwise be read as a mark of its own.
      ++i;
    }
  }
  return Trim(plain);
}

bool ButtonTextMatches(const std::string& actual, const std::string& wanted) {
  // The wanted text may be given as shown ("Save & Close") or as written ("&Save && Close").
  const std::string plain = PlainButtonText(actual);
  // The middle comparison is needed for "Save & Close" as shown: stripping its single "&" would
  // leave two blanks in a row and match nothing.
  return actual == wanted || plain == Trim(wanted) || plain == PlainButtonText(wanted);
}

void PressButton(HWND button) {
  // Posted, not sent: the program handles the click in its own time, and a modal loop it enters there
  // does not hold up the caller.
  if (!::PostMessageA(button, BM_CLICK, 0, 0)) throw UiError("could not post a click to the button");
}

HWND FocusedControl(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // GetFocus only knows the calling thread's own focus; this call can ask the thread that owns the
  // window. The result may thus lie in another window of that thread.
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void WaitForFocus(HWND window, HWND control, unsigned timeoutMs) {
  if (!Poll(timeoutMs, [&] { return FocusedControl(window) == control; })) {
    // Asked again for the message, so it names where the focus is now, or "nothing".
    HWND focused = FocusedControl(window);
    throw UiError("the focus did not come to the control; it is on " +
                  (focused ? ClassName(focused) + " \"" + GetText(focused) + "\"" : std::string("nothing")));
  }
}

void PressKey(HWND window, unsigned virtualKey) {
  HWND target = FocusedControl(window);
  // When no control has the focus, the key goes to the window itself.
  if (target == nullptr) target = window;
  // The lParam of a key message holds the repeat count in the low word and the scan code from bit
  // 16. The release also sets bits 30 and 31: the key was down and is going up. Enter, with scan
  // code 0x1C, gives 0x001C0001 and then 0xC01C0001.
  const LPARAM scan = LPARAM(::MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)) << 16;
  // Posted, like a typed key: the program's message loop hands it to its dialog manager.
  if (!::PostMessageA(target, WM_KEYDOWN, virtualKey, scan | 1) ||
      !::PostMessageA(target, WM_KEYUP, virtualKey, scan | 1 | (LPARAM(3) << 30)))
    throw UiError("could not post the key to the window");
}

void ClickButton(HWND window, const std::string& text, unsigned timeoutMs) {
  Control found;
  bool pressable = Poll(timeoutMs, [&] {
    // found keeps the result of the last probe, so the error below can tell a disabled button from
    // a missing one.
    found = FindControl(window, "Button", text);
    return found.hwnd && found.enabled;
  });
  if (!pressable)
    throw UiError("no " + std::string(found.hwnd ? "enabled " : "") + "button " + Quoted(text) + " in " +
                  Quoted(Caption(window)) + " within " + Seconds(timeoutMs) + "; buttons there: " +
                  DescribeButtons(window));
  PressButton(found.hwnd);
}

// ---- Message boxes ----

bool IsMessageBox(HWND window) {
  if (ClassName(window) != "#32770") return false;
  // The class alone fits any standard dialog; a static text with the message id is what sets a
  // message box apart.
  HWND text = ::GetDlgItem(window, kMessageTextId);
  return text && SameClass(ClassName(text), "Static");
}

MessageBoxInfo ReadMessageBox(HWND messageBox) {
  MessageBoxInfo info;
  info.hwnd = messageBox;
  info.caption = Caption(messageBox);
  // The text is recognised by id and class together, since a box may hold other static controls,
  // such as its icon. Hidden buttons are left out.
  for (const Control& control : ListControls(messageBox)) {
    if (control.id == kMessageTextId && SameClass(control.className, "Static"))
      info.text = control.text;
    else if (control.visible && SameClass(control.className, "Button"))
      info.buttons.push_back(control.text);
  }
  return info;
}

MessageBoxInfo WaitForMessageBox(const std::string& caption, unsigned timeoutMs) {
  HWND found = nullptr;
  bool appeared = Poll(timeoutMs, [&] {
    for (HWND window : VisibleWindows())
      if (IsMessageBox(window) && (caption.empty() || Caption(window) == caption)) {
        found = window;
        return true;
      }
    return false;
  });
  if (!appeared)
    throw UiError("no message box" + (caption.empty() ? std::string() : " " + Quoted(caption)) + " within " +
                  Seconds(timeoutMs) + "; " + DescribeVisibleWindows());
  return ReadMessageBox(found);
}

void PressMessageBoxButton(HWND messageBox, const std::string& buttonText) {
  // Searched once, without waiting: the box is expected to be complete, as it is when
  // WaitForMessageBox has returned it.
  Control button = FindControl(messageBox, "Button", buttonText);
  if (!button.hwnd)
    throw UiError("no button " + Quoted(buttonText) + " in the message box " + Quoted(Caption(messageBox)) +
                  "; buttons there: " + DescribeButtons(messageBox));
  PressButton(button.hwnd);
}

// ---- Pictures ----

COLORREF Image::Pixel(int x, int y) const {
  // Rows lie from top to bottom without padding, three bytes a pixel in the order blue, green,
  // red. In an image 10 wide, pixel (2, 1) starts at byte (10 + 2) * 3 = 36. There is no range
  // check here; ReadPixel does its own.
  const std::uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
  return RGB(p[2], p[1], p[0]);
}

Image Capture(HWND window, bool clientOnly) {
  RECT rect;
  // GetClientRect counts from the client area's own corner, so its two points are mapped to screen
  // coordinates. GetWindowRect gives screen coordinates already.
  if (clientOnly) {
    if (!::GetClientRect(window, &rect)) throw UiError("cannot capture: not a window");
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  } else if (!::GetWindowRect(window, &rect)) {
    throw UiError("cannot capture: not a window");
  }
  Image image;
  image.width = rect.right - rect.left;
  image.height = rect.bottom - rect.top;
  if (image.width <= 0 || image.height <= 0) throw UiError("cannot capture: the window has no area");

  // The pixels come from the screen, as a person sees them. Under Wine, PrintWindow gets only what a
  // program paints for WM_PRINTCLIENT (most paint nothing there), and a DC of another program's window
  // comes back black wherever another window covers it.
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap's memory is directly readable through bits and belongs to the bitmap, so the pixels
  // must be copied out before it is deleted.
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (bitmap) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    // GDI may queue its drawing; the flush after this makes sure the pixels have arrived before
    // bits is read.
    copied = ::BitBlt(memory, 0, 0, image.width, image.height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    if (copied) {
      // Rows of a DIB are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes
      // 16. The image drops that padding.
      const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) & ~size_t{3};
      image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
      for (int y = 0; y < image.height; ++y)
        std::copy_n(static_cast<const std::uint8_t*>(bits) + y * stride, image.width * 3,
                    image.pixels.begin() + static_cast<size_t>(y) * image.width * 3);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  // Thrown only now, after the bitmap and both device contexts have been released.
  if (!copied) throw UiError("cannot capture: copying from the screen failed");
  return image;
}

void SaveBmp(const Image& image, const std::string& path) {
  // BMP rows are padded to 4 bytes, too, so the padding that Capture removed is put back here.
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
  const std::uint32_t dataSize = stride * image.height;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, at byte 14 + 40 = 54.
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + dataSize;
  header.biSize = sizeof header;
  header.biWidth = image.width;
  header.biHeight = image.height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = dataSize;

  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  // One buffer serves all rows. Only the first width * 3 bytes are overwritten, so the padding
  // stays zero.
  std::vector<char> row(stride, 0);
  // A positive biHeight means that the bottom row comes first, while the image starts at the top.
  for (int y = image.height - 1; y >= 0; --y) {
    std::copy_n(image.pixels.begin() + static_cast<size_t>(y) * image.width * 3, image.width * 3, row.begin());
    out.write(row.data(), stride);
  }
  // A failed open or write leaves the stream in an error state, so this one check covers all the
  // steps above.
  if (!out.flush()) throw UiError("cannot write " + Quoted(path));
}

COLORREF ReadPixel(HWND window, int x, int y) {
  // Captures the whole client area for each pixel; to check several, take one Capture and use
  // Image::Pixel.
  Image image = Capture(window, true);
  if (x < 0 || y < 0 || x >= image.width || y >= image.height)
    throw UiError("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
                  std::to_string(image.width) + "x" + std::to_string(image.height) + " client area");
  return image.Pixel(x, y);
}

void SelectBrowseFolder(HWND dialog, const std::string& path) {
  constexpr UINT kSetSelectionW = WM_USER + 103;  // BFFM_SETSELECTIONW: wParam TRUE, lParam a path
  // The dialog fills its tree after it shows: a selection made before that is lost.
  HWND tree = WaitForControl(dialog, "SysTreeView32", 0).hwnd;
  auto answer = [&](UINT message, WPARAM wParam) {
    // Stays 0 when the tree does not answer in time, which reads like an empty tree or no selected
    // item.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(tree, message, wParam, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result);
    return result;
  };
  constexpr UINT kGetCount = 0x1100 + 5, kGetNextItem = 0x1100 + 10;  // TVM_GETCOUNT, TVM_GETNEXTITEM
  constexpr WPARAM kCaret = 9;                                         // TVGN_CARET
  // Waits up to 200 * 50 ms = 10 seconds for the first tree item, besides the time the messages
  // take.
  for (int i = 0; i < 200 && answer(kGetCount, 0) == 0; ++i) ::Sleep(50);
  // The item selected at the start. A caret that has moved off it is the sign that the dialog took
  // the path.
  const DWORD_PTR before = answer(kGetNextItem, kCaret);
  DWORD processId = 0;
  ::GetWindowThreadProcessId(dialog, &processId);
  HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) throw UiError("cannot open the process of the folder dialog");
  const std::wstring wide = Wide(path);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  // Windows does not carry the data behind a pointer across processes for messages from WM_USER
  // up, so the path has to lie in the dialog's own memory.
  void* remote = ::VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const bool written = remote != nullptr && ::WriteProcessMemory(process, remote, wide.c_str(), bytes, nullptr);
  // While the dialog is still settling it may take the selection back: ask again until it holds.
  bool sent = false;
  for (int attempt = 0; written && attempt < 10 && answer(kGetNextItem, kCaret) == before; ++attempt) {
    DWORD_PTR result = 0;
    sent = ::SendMessageTimeoutW(dialog, kSetSelectionW, TRUE, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                                 kAnswerMs, &result) != 0;
    // Gives each request up to 20 * 50 ms = 1 second to show in the tree before the next of at
    // most 10 attempts.
    for (int i = 0; i < 20 && answer(kGetNextItem, kCaret) == before; ++i) ::Sleep(50);
  }
  if (remote != nullptr) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  ::CloseHandle(process);
  // Also reached when the path could not be written into the other process, since then no request
  // was made.
  if (!sent) throw UiError("the folder dialog did not take the path " + path);
  if (answer(kGetNextItem, kCaret) == before) throw UiError("the folder dialog did not select " + path);
}

}  // namespace tvkui

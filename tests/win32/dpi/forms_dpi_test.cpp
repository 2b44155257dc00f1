// The installer's three forms on a display of 96, 144 and 192 dots per inch (100, 150 and 200 %): every
// length is its 96-dpi length scaled, no text is wider than its control, the gradients still run their
// way. cmake/wine-dpi starts the program in a prefix whose display has the resolution TVK_TEST_DPI names.
// The program carries the installer's manifest, so that Windows treats it as it treats the installer; its
// command line, "-q -tC:\nowhere", makes the main form's install component a quiet run with nowhere to
// install, so that the form is made and nothing is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/GetDir.h"
#include "app/Progress.h"
#include "app/Unit1.h"
#include "os/win32/win.h"
#include "support/win32_process.h"
#include "ui_driver.h"

HFONT CreateFontHandle(const TFont& font);

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0  // from Windows 8.1 on
#endif

namespace {

int Dpi() {
  const char* value = std::getenv("TVK_TEST_DPI");
  return value != nullptr ? std::atoi(value) : 96;
}

int Scaled(int length) { return ::MulDiv(length, Dpi(), 96); }

// Calls Visit for the control and every control inside it.
void ForEachControl(TControl* control, const std::function<void(TControl*)>& visit) {
  visit(control);
  if (auto* parent = dynamic_cast<TWinControl*>(control))
    for (int i = 0; i < parent->ControlCount(); ++i) ForEachControl(parent->Controls(i), visit);
}

// The text of a control, in the control's own font, fits the control: on one line, or for a label that
// wraps (a centred one does), in the lines its width makes.
void ExpectTextFits(TControl* control) {
  const std::string text = control->Caption();
  auto* window = dynamic_cast<TWinControl*>(control);
  if (text.empty() || window == nullptr || dynamic_cast<TEdit*>(control) != nullptr) return;
  SCOPED_TRACE(control->Name() + ": \"" + text + "\"");
  RECT client;
  ASSERT_TRUE(::GetClientRect(static_cast<HWND>(window->Handle()), &client));
  auto* label = dynamic_cast<TLabel*>(control);
  const bool wraps = label != nullptr && (label->WordWrap() || label->Alignment() == taCenter);
  HDC dc = ::GetDC(nullptr);
  HFONT font = CreateFontHandle(control->Font());
  HGDIOBJ previous = ::SelectObject(dc, font);
  RECT needed{0, 0, client.right, 0};
  ::DrawTextA(dc, text.c_str(), int(text.size()), &needed, DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
  ::SelectObject(dc, previous);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, dc);
  EXPECT_LE(needed.right, client.right);
  EXPECT_LE(needed.bottom, client.bottom);
}

// The blue of the form's client area at a point, as the screen shows it.
int BlueAt(HWND window, int x, int y) {
  HDC dc = ::GetDC(window);
  const COLORREF colour = ::GetPixel(dc, x, y);
  ::ReleaseDC(window, dc);
  return GetBValue(colour);
}

// The form at this resolution: its client area is Width x Height scaled, give or take a pixel; every text
// fits; the gradient's blue runs from TopBlue (0 or 255) at the top to the other end at the bottom.
void ExpectScaled(TCustomForm& form, int width, int height, int topBlue) {
  SCOPED_TRACE(form.Name());
  form.Show();
  Application->ProcessMessages();
  HWND window = static_cast<HWND>(form.Handle());
  ::UpdateWindow(window);
  RECT client;
  ASSERT_TRUE(::GetClientRect(window, &client));
  EXPECT_NEAR(client.right, Scaled(width), 1);
  EXPECT_NEAR(client.bottom, Scaled(height), 1);
  EXPECT_EQ(form.PixelsPerInch(), Dpi());
  ForEachControl(&form, ExpectTextFits);
  // Inside the panel's bevel, clear of the controls.
  const int top = BlueAt(window, 4, 3), bottom = BlueAt(window, 4, client.bottom - 4);
  EXPECT_NEAR(top, topBlue, 12);
  EXPECT_NEAR(bottom, 255 - topBlue, 12);
  // For a person to look at: <build>/tests/<form>_<dpi>.bmp.
  tvkui::SaveBmp(tvkui::Capture(window, false),
                 tvktest::ProgramDir() + form.Name() + "_" + std::to_string(Dpi()) + ".bmp");
  form.Hide();
}

class FormsAtDpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HDC screen = ::GetDC(nullptr);
    ASSERT_EQ(::GetDeviceCaps(screen, LOGPIXELSY), Dpi()) << "the display's resolution is not the one asked for";
    ::ReleaseDC(nullptr, screen);
  }
};

TEST_F(FormsAtDpi, FinderForm) {
  TGetDirForm finder(Application);
  ExpectScaled(finder, 536, 348, 255);
  EXPECT_EQ(finder.Font().Height(), Scaled(-11));
}

// Moved to a display of another resolution, the form scales its controls and takes the place Windows
// suggests; moved back, it is as it was.
TEST_F(FormsAtDpi, FollowsAMoveToADisplayOfAnotherResolution) {
  TGetDirForm finder(Application);
  finder.Show();
  HWND window = static_cast<HWND>(finder.Handle());
  HWND edit = static_cast<HWND>(finder.Edit1->Handle());
  RECT before;
  ::GetWindowRect(window, &before);
  const int other = Dpi() == 192 ? 144 : 192;
  for (const int dpi : {other, Dpi()}) {
    SCOPED_TRACE(dpi);
    RECT place{40, 30, 40 + ::MulDiv(before.right - before.left, dpi, Dpi()),
               30 + ::MulDiv(before.bottom - before.top, dpi, Dpi())};
    ::SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
    RECT now, field;
    ::GetWindowRect(window, &now);
    EXPECT_EQ(now.left, place.left);
    EXPECT_EQ(now.top, place.top);
    EXPECT_EQ(now.right, place.right);
    EXPECT_EQ(now.bottom, place.bottom);
    EXPECT_EQ(finder.PixelsPerInch(), dpi);
    ::GetWindowRect(edit, &field);
    EXPECT_EQ(field.right - field.left, ::MulDiv(337, dpi, 96));
    EXPECT_EQ(finder.Edit1->Font().Height(), ::MulDiv(-11, dpi, 96));
  }
  finder.Hide();
}

TEST_F(FormsAtDpi, MainForm) {
  TForm1 main(Application);
  main.lblOutcome->SetCaption("American.dct is installed in\r\nC:\\Program Files\\Brindlecote\\Quikpost");
  ExpectScaled(main, 325, 220, 0);
  EXPECT_EQ(main.BitBtn1->Font().Height(), Scaled(-19));
}

TEST_F(FormsAtDpi, ProgressWindow) {
  TProgressForm progress(Application);
  progress.lblFile->SetCaption("Installing American.dct");
  ExpectScaled(progress, 325, 160, 0);
}

}  // namespace

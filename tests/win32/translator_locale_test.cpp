// The user's language as Wine reports it for the locale it was started with (set by the test's CTest
// entry, which names the language it expects in TVK_USER_LANGUAGE), and a translation shown on a system
// whose code page is not its language's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "classlib/SysUtils.h"
#include "os/os.h"
#include "classlib/Forms.h"
#include "translate/cmp_TTranslator.h"

#include "os/win32/win.h"

namespace {

TEST(TranslatorLocale, TranslatesIntoTheUsersLanguage) {
  const char* expected = std::getenv("TVK_USER_LANGUAGE");
  ASSERT_NE(expected, nullptr) << "run through the translator_<language> tests";

  const std::string dir = ExtractFilePath(os::ModuleFileName());
  TTranslator translator(nullptr);
  for (int i = 0; i < translator.LanguageCount(); ++i)
    translator.LanguageAt(i)->Strings().LoadFromFile(dir + translator.LanguageAt(i)->FileName());
  ASSERT_EQ(translator.TranslateIntoLanguage(), ylUser);

  const std::string english = "Circular reference";
  const TLanguageString* source = translator.lgEnglish()->FindByText(english);
  ASSERT_NE(source, nullptr);
  const std::string german = translator.lgGerman()->FindByGLID(source->GLID())->Text();
  ASSERT_NE(german, english);

  // The two messages longer than 255 characters translate like any other.
  for (int glid : {106, 116}) {
    SCOPED_TRACE(glid);
    const std::string longText = translator.lgEnglish()->FindByGLID(glid)->Text();
    ASSERT_GT(longText.size(), 255u);
    const std::string expectedText =
        std::string(expected) == "German" ? translator.lgGerman()->FindByGLID(glid)->Text() : longText;
    EXPECT_EQ(TranslateString(longText), expectedText);
  }

  if (std::string(expected) == "German") {
    EXPECT_EQ(translator.UserLanguage(), translator.lgGerman());
    EXPECT_EQ(TranslateString(english), german);
    // Made while German is the target, the message stays German.
    IEInstallContainer error(english);
    translator.SetTranslateIntoLanguage(ylEnglish);
    EXPECT_EQ(TranslateString(english), english);
    EXPECT_EQ(error.Message(), german);
  } else {
    EXPECT_EQ(translator.UserLanguage(), translator.lgEnglish());  // Finnish is not among the languages
    EXPECT_EQ(TranslateString(english), english);
  }
}

// Russian, whose file is in code page 1251, on a system of code page 1252 (the tests' Wine): the message
// box shows the Cyrillic text, as the system reads it back from the box in UTF-16.
TEST(TranslatedMessages, ShowInTheirOwnScriptOnAnyCodePage) {
  ASSERT_EQ(::GetACP(), 1252u) << "the case needs a system code page other than Russian's";
  const std::string dir = ExtractFilePath(os::ModuleFileName());
  TTranslator translator(nullptr);
  translator.lgRussian()->Strings().LoadFromFile(dir + translator.lgRussian()->FileName());
  translator.lgEnglish()->Strings().LoadFromFile(dir + translator.lgEnglish()->FileName());
  translator.SetTranslateIntoLanguage(ylRussian);
  const std::string russian = TranslateString("Circular reference");
  // Cyrillic letters (U+0400 to U+04FF) are two bytes in UTF-8, led by 0xD0 to 0xD3.
  ASSERT_NE(russian.find_first_of("\xD0\xD1\xD2\xD3"), std::string::npos) << russian;

  const auto handler = Application->OnMessageBox;
  Application->OnMessageBox = nullptr;
  std::thread shown([&] { Application->MessageBox(russian, "TvkTranslatedMessage", MB_OK); });
  HWND box = nullptr;
  for (int i = 0; i < 200 && box == nullptr; ++i, ::Sleep(50))
    box = ::FindWindowW(L"#32770", L"TvkTranslatedMessage");
  std::wstring text(1024, L'\0');
  if (box != nullptr) {
    text.resize(std::size_t(::GetDlgItemTextW(box, 0xFFFF, text.data(), int(text.size()))));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  shown.join();
  Application->OnMessageBox = handler;
  ASSERT_NE(box, nullptr) << "no message box";
  EXPECT_EQ(os::win32::Utf8(text).value_or("<not UTF-16>"), russian);
}

}  // namespace

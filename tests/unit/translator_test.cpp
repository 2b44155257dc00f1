/*
 * Follows the translator from parsing language texts to looking up translations. Setting a
 * language's Strings() parses them into entries, each a number (the GLID) with a text, and into
 * memos. A translation finds the English entry by its text, then takes the entry with the same
 * GLID in the target language. TranslateString and TranslateFormat use the current translator,
 * which is the first one alive, so each test has to let go of its own before the next begins. The
 * first tests feed in small texts, the last ones load the shipped language files.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/os.h"
#include "os/os_text.h"
#include "support/exceptions_Tavelock.h"
#include "support/test_support.h"
#include "translate/cmp_TTranslator.h"

namespace {

// With an error both counts are 0, because a text that fails to parse leaves no entries behind.
struct ParseCase {
  const char* why;
  const char* text;
  const char* error;  // nullptr: parses
  int strings;
  int memos;
};

TEST(LanguageText, ParseRules) {
  const ParseCase cases[] = {
      {"string entries and a memo with a comment inside",
       "* kit messages\r\n100;Aborted by user\r\n#200;\r\n first line \r\n* not part of it\r\nsecond line\r\n#\r\n", nullptr,
       1, 1},
      {"the rest after a second semicolon is dropped", "100;Aborted by user;old", nullptr, 1, 0},
      {"blank and control-character lines are ignored", "\t\r\n   \r\n\x01\r\n100;x", nullptr, 1, 0},
      {"an unterminated memo is dropped silently", "100;x\r\n#200;\r\nline", nullptr, 1, 0},
      {"a memo start without semicolon", "#7\r\nline\r\n#", nullptr, 0, 1},
      {"inside a memo an entry-like line is a memo line", "#7;\r\n100;x\r\n#xyz\r\n#", nullptr, 0, 1},
      {"a lone # outside a memo", "100;x\r\n\r\n#", "Found the end of memo marker # at line 2. Was not in a memo however",
       0, 0},
      {"100; alone", "100;", "The 0'th string (100;) does not have the proper format of GLID;Text", 0, 0},
      {"100 alone", "  100  ", "The 0'th string (100) does not have the proper format of GLID;Text", 0, 0},
      {"a blank text", "100;   ;x", "The 0'th string (100;   ;x) does not have the proper format of GLID;Text", 0, 0},
      {"a non-numeric GLID", "100;a\r\nabc;text",
       "The 1'th string (abc;text) does not have the proper format of GLID;Text or .GLID;", 0, 0},
      {"no GLID before the semicolon", ";text", "The 0'th string (;text) does not have the proper format of GLID;Text",
       0, 0},
      {"a memo start without a number", "#;", "The 0'th string (#;) does not have the proper format of GLID;Text", 0,
       0},
      {"a memo start with letters", "#ab;", "The 0'th string (#ab;) does not have the proper format of GLID;Text or .GLID;",
       0, 0},
  };
  TTranslator translator(nullptr);
  TLanguage& language = *translator.lgFrench();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // One language serves all rows, so it is emptied first to keep a row from seeing the entries
    // of the one before.
    language.Strings().Clear();  // an empty text parses
    try {
      language.Strings().SetText(c.text);
      // Reached only if nothing was thrown, so a row that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << "parsed";
    } catch (const Exception& e) {
      // Has to stop the test: comparing the message with a null pointer below would be undefined
      // behaviour.
      ASSERT_NE(c.error, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), c.error);
    }
    EXPECT_EQ(language.StringCount(), c.strings);
    EXPECT_EQ(language.MemoCount(), c.memos);
  }
}

TEST(LanguageText, EntriesKeepTheirTextAndLines) {
  TTranslator translator(nullptr);
  TLanguage& language = *translator.lgEnglish();
  language.Strings().SetText("* head\r\n100;Aborted by user;old\r\n#200;\r\n first \r\nsecond\r\n#\r\n101; Leading blank\r\n");
  ASSERT_EQ(language.StringCount(), 2);
  EXPECT_EQ(language.FindByGLID(100)->Text(), "Aborted by user");
  EXPECT_EQ(language.FindByGLID(101)->Text(), " Leading blank");
  // The blank after the semicolon belongs to the text, so a search without it finds nothing.
  EXPECT_EQ(language.FindByText("Leading blank"), nullptr);
  // The search by text ignores letter case.
  EXPECT_EQ(language.FindByText("ABORTED BY USER")->GLID(), 100);
  // Unlike the text of an entry, the lines of a memo are trimmed: " first " becomes "first".
  EXPECT_EQ(language.MemoAt(0)->Lines().Text(), "first\r\nsecond\r\n");
  EXPECT_EQ(language.MemoAt(0)->LineIndex(), 2);

  // Deleting a line keeps the entries and moves the lines below it up; memos stay.
  language.Strings().Delete(0);
  EXPECT_EQ(language.FindByGLID(100)->LineIndex(), 0);
  EXPECT_EQ(language.FindByGLID(101)->LineIndex(), 5);
  EXPECT_EQ(language.MemoAt(0)->LineIndex(), 2);

  // Every other change reparses.
  language.Strings().Add("102;" + std::string(300, 'x'));
  EXPECT_EQ(language.FindByGLID(102)->Text(), std::string(300, 'x'));  // long texts are kept whole
  // The reparse works out the memo's index anew, with the head line gone.
  EXPECT_EQ(language.MemoAt(0)->LineIndex(), 1);
  // A lone # outside a memo is an error, and it comes out of the call that changed the text.
  EXPECT_THROW(language.Strings().Add("#"), Exception);
  EXPECT_EQ(language.StringCount(), 0);  // a text with an error has no entries
}

// The texts are chosen for their differences: 100 and 101 share one English text, German lacks
// 103, and 104 has its placeholders in another order.
class Translating : public ::testing::Test {
 protected:
  TTranslator translator{nullptr};
  void SetUp() override {
    // The free functions would use a translator left alive elsewhere, and the tests would then
    // check the wrong texts.
    ASSERT_EQ(CurrentTranslator(), &translator);
    translator.lgEnglish()->Strings().SetText(
        "100;Aborted by user\r\n101;Aborted by user\r\n102;File %s of %d\r\n103;Only English\r\n104;Swapped %s %d\r\n");
    translator.lgGerman()->Strings().SetText(
        "100;Vom Benutzer abgebrochen\r\n101;Zweite\r\n102;Datei %s von %d\r\n104;Vertauscht %d %s\r\n");
    translator.SetTranslateIntoLanguage(ylGerman);
  }
};

TEST_F(Translating, ThroughTheGLIDOfTheFirstEnglishEntry) {
  // Both 100 and 101 match, apart from letter case. The first one decides, so the result is not
  // "Zweite".
  EXPECT_EQ(TranslateString("aborted by user"), "Vom Benutzer abgebrochen");
  EXPECT_EQ(TranslateString("Only English"), "Only English");  // the target lacks the GLID
  EXPECT_EQ(TranslateString("Unknown"), "Unknown");
  EXPECT_EQ(translator.Translate(ylGerman, "Zweite"), "Zweite");  // German into German
  int changes = 0;
  // The handler refers to a local variable, so the language must not change again once the test
  // body has ended.
  translator.OnLanguageChange = [&](TTranslator*) { ++changes; };
  translator.SetTranslateIntoLanguage(ylEnglish);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(TranslateString("Aborted by user"), "Aborted by user");
}

// The message is translated when the exception is made, arguments included: "File %s of %d"
// becomes "Datei %s von %d" and then "Datei a.dct von 2". A later change of language does not
// touch it.
TEST_F(Translating, ComponentErrorsKeepTheLanguageTheyWereMadeIn) {
  IEInstall error("Aborted by user");
  IEInstall formatted("File %s of %d", {"a.dct", 2});
  translator.SetTranslateIntoLanguage(ylEnglish);
  EXPECT_EQ(error.Message(), "Vom Benutzer abgebrochen");
  EXPECT_EQ(formatted.Message(), "Datei a.dct von 2");
}

TEST_F(Translating, AFormatWithOtherPlaceholdersFallsBackToEnglish) {
  // The German text has %d before %s, so the arguments "x" and 1 would meet the wrong
  // placeholders.
  EXPECT_EQ(IEInstall("Swapped %s %d", {"x", 1}).Message(), "Swapped x 1");
  EXPECT_EQ(TranslateFormat("File %s of %d"), "Datei %s von %d");
}

TEST(Translator, OnlyTheFirstIsCurrent) {
  {
    // The inner block ends both translators before the checks after it.
    TTranslator first(nullptr);
    TTranslator second(nullptr);
    EXPECT_EQ(CurrentTranslator(), &first);
    ASSERT_EQ(first.LanguageCount(), 16);
    EXPECT_EQ(first.LanguageAt(0)->FileName(), "tvkiChineseSimplified.txt");
    EXPECT_EQ(first.LanguageAt(15)->BitmapName(), "BM_LANG_VIETNAMESE");
    // ylUser is the target a new translator starts with, but it has no language object, so looking
    // it up gives null.
    EXPECT_EQ(first.FindLanguage(ylUser), nullptr);
    EXPECT_EQ(first.TranslateIntoLanguage(), ylUser);
    first.lgGerman()->Strings().SetText("1;Eins");
    // Carries the entries over into the other translator's own German language.
    second.SetlgGerman(*first.lgGerman());
    EXPECT_EQ(second.lgGerman()->FindByGLID(1)->Text(), "Eins");
  }
  EXPECT_EQ(CurrentTranslator(), nullptr);
  // Without a translator a text comes back unchanged.
  EXPECT_EQ(TranslateString("Aborted by user"), "Aborted by user");
}

// The numbers are Windows' primary language identifiers. One without a language of its own here,
// such as 11 or 0, gives English.
TEST(Translator, PrimaryLanguages) {
  const std::pair<int, TTvlkLanguage> cases[] = {
      {4, ylChineseSimplified}, {5, ylCzech},   {6, ylDanish},   {7, ylGerman},     {8, ylGreek},
      {10, ylSpanish},          {12, ylFrench}, {13, ylHebrew},  {16, ylItalian},   {17, ylJapanese},
      {18, ylKorean},           {21, ylPolish}, {22, ylPortugese}, {25, ylRussian}, {42, ylVietnamese},
      {9, ylEnglish},           {11, ylEnglish} /* Finnish */,     {0, ylEnglish},
  };
  for (const auto& [primary, language] : cases) EXPECT_EQ(LanguageOfPrimary(primary), language) << primary;
}

// The shipped files, loaded from beside the program.
TEST(LanguageFiles, EveryFileHasEveryEnglishText) {
  const std::string dir = ExtractFilePath(os::ModuleFileName());
  TTranslator translator(nullptr);
  TLanguage& english = *translator.lgEnglish();
  english.Strings().LoadFromFile(dir + english.FileName());
  // If next to nothing had been loaded, the loops below would pass without checking much.
  ASSERT_GT(english.StringCount(), 40);
  for (int i = 0; i < translator.LanguageCount(); ++i) {
    TLanguage& language = *translator.LanguageAt(i);
    SCOPED_TRACE(language.FileName());
    ASSERT_NO_THROW(language.Strings().LoadFromFile(dir + language.FileName()));
    for (int e = 0; e < english.StringCount(); ++e) {
      const TLanguageString& source = *english.StringAt(e);
      const TLanguageString* entry = language.FindByGLID(source.GLID());
      ASSERT_NE(entry, nullptr) << source.GLID();
      // TranslateFormat reads the target from the translator, so it has to be set first. It falls
      // back to the English text when the placeholders differ, which then shows as a mismatch with
      // the entry.
      translator.SetTranslateIntoLanguage(language.LanguageIdent());
      // The translated format is the one used: its placeholders match the English text's.
      EXPECT_EQ(TranslateFormat(source.Text()), entry->Text()) << source.GLID();
    }
  }
}

// Each file is read from its language's code page, the one its first line names, into the kit's UTF-8,
// whatever the system's own code page; a file that starts with UTF-8's mark is read as UTF-8.
TEST(LanguageFiles, AreReadFromTheirLanguagesCodePage) {
  const std::string dir = ExtractFilePath(os::ModuleFileName());
  TTranslator translator(nullptr);
  for (int i = 0; i < translator.LanguageCount(); ++i) {
    TLanguage& language = *translator.LanguageAt(i);
    SCOPED_TRACE(language.FileName());
    language.Strings().LoadFromFile(dir + language.FileName());
    const std::string text = language.Strings().Text();
    EXPECT_TRUE(os::IsUtf8(text));
    // U+FFFD is what decoders put in place of bytes they cannot convert. It is valid UTF-8 itself,
    // so the check above would let it through.
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos);
    // Ties the code page named in the file to the one CodePageOf gives for the language; if they
    // drift apart, the test fails.
    EXPECT_NE(language.Strings().Strings(0).find("(code page " + std::to_string(CodePageOf(language.LanguageIdent())) + ")"),
              std::string::npos)
        << language.Strings().Strings(0);
  }
  const struct {
    TTvlkLanguage language;
    const char* text;
  } samples[] = {
      {ylRussian, "\u041D\u0435 \u0443\u0434\u0430\u043B\u043E\u0441\u044C \u043F\u0435\u0440\u0435\u0437\u0430\u0433\u0440\u0443\u0437\u0438\u0442\u044C Windows."},
      {ylJapanese, "Windows \u3092\u518D\u8D77\u52D5\u3067\u304D\u307E\u305B\u3093\u3067\u3057\u305F\u3002"},
      {ylGerman, "Windows konnte nicht neu gestartet werden."},
  };
  // The translator still holds the files loaded by the loop above. Only the start of entry 109 is
  // compared, so the text may go on after the sample.
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.text);
    const TLanguageString* entry = translator.FindLanguage(sample.language)->FindByGLID(109);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Text().starts_with(sample.text)) << entry->Text();
  }

  tvktest::ScratchDir scratch;
  const std::string marked = scratch / "marked.txt";
  // The literal is split after the mark because a hex escape takes in all hex digits that follow,
  // and would swallow the 109. The Polish and Chinese letters are in no Russian code page, so they
  // survive only if the mark overrides the language's own.
  tvktest::WriteFile(marked, "\xEF\xBB\xBF" "109;\u0141ukasz\u674E");
  TLanguage& russian = *translator.lgRussian();
  russian.Strings().LoadFromFile(marked);
  EXPECT_EQ(russian.FindByGLID(109)->Text(), "\u0141ukasz\u674E");
}

}  // namespace

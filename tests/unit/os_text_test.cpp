// The kit's text conversions, where its UTF-8 meets the system's UTF-16 and the stored code pages.
#include "os/os_text.h"

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

namespace {

using os::Malformed;

// Well-formed text at each length of UTF-8 sequence, and at the edges of the ranges.
TEST(OsText, WellFormedTextRoundTrips) {
  const struct {
    const char* why;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII with a zero inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two bytes", "R\u00E9sum\u00E9", u"R\u00E9sum\u00E9"},
      {"three bytes", "\u65E5\u672C\u8A9E", u"\u65E5\u672C\u8A9E"},
      {"a user's name", "\u0141ukasz\u674E", u"\u0141ukasz\u674E"},
      {"four bytes, a surrogate pair", "\U0001F600", u"\U0001F600"},
      {"the last code point", "\U0010FFFF", u"\U0010FFFF"},
      {"just below the surrogates", "\uD7FF", u"\uD7FF"},
      {"just above the surrogates", "\uE000", u"\uE000"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_TRUE(os::IsUtf8(row.utf8));
    EXPECT_EQ(os::Utf16FromUtf8(row.utf8), row.utf16);
    EXPECT_EQ(os::Utf8FromUtf16(row.utf16), row.utf8);
  }
}

// What is not well-formed is refused as a name, and shown with U+FFFD for each fault as a text.
TEST(OsText, MalformedUtf8IsRefusedOrReplaced) {
  const struct {
    const char* why;
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"a lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"a byte no sequence starts with", "\xFF", u"\uFFFD"},
      {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "ab\xE6\x97", u"ab\uFFFD"},
      {"cut short by the next character", "\xE6\x97z", u"\uFFFDz"},
      {"a code page's byte (Windows-1252 e acute)", "R\xE9sum\xE9", u"R\uFFFDsum\uFFFD"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_FALSE(os::IsUtf8(row.bytes));
    os::SetLastError(0);
    EXPECT_FALSE(os::Utf16FromUtf8(row.bytes));
    EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
    EXPECT_EQ(os::Utf16FromUtf8(row.bytes, Malformed::Replace), row.shown);
  }
}

TEST(OsText, LoneSurrogatesAreRefusedOrReplaced) {
  const struct {
    const char* why;
    std::u16string units;
    std::string shown;
  } cases[] = {
      {"a high surrogate at the end", u"a\xD800", "a\uFFFD"},
      {"a low surrogate first", u"\xDC00z", "\uFFFDz"},
      {"two high surrogates", u"\xD83D\xD83D\xDE00", "\uFFFD\U0001F600"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    os::SetLastError(0);
    EXPECT_FALSE(os::Utf8FromUtf16(row.units));
    EXPECT_EQ(os::LastError(), os::kErrorNoUnicodeTranslation);
    EXPECT_EQ(os::Utf8FromUtf16(row.units, Malformed::Replace), row.shown);
  }
}

// Which full paths the system is given in the form without a length limit. (Under Wine every length
// works in either form, so only this decision can be shown.)
TEST(OsText, LongPathsTakeTheExtendedLengthForm) {
  const std::u16string longest(os::kPlainPathLimit - 1, u'p');  // the longest plain one, with "C:\" before it
  const std::u16string beyond = longest + u"pppp";
  const struct {
    const char* why;
    std::u16string path;
    std::u16string given;
  } cases[] = {
      {"short", u"C:\\Program Files", u"C:\\Program Files"},
      {"just short enough", (u"C:\\" + longest).substr(0, os::kPlainPathLimit - 1),
       (u"C:\\" + longest).substr(0, os::kPlainPathLimit - 1)},
      {"a drive's, long", u"C:\\" + beyond, u"\\\\?\\C:\\" + beyond},
      {"a server's, long", u"\\\\server\\share\\" + beyond, u"\\\\?\\UNC\\server\\share\\" + beyond},
      {"already in the form", u"\\\\?\\C:\\" + beyond, u"\\\\?\\C:\\" + beyond},
      {"a device's", u"\\\\.\\pipe\\" + beyond, u"\\\\.\\pipe\\" + beyond},
      {"not full", u"folder\\" + beyond, u"folder\\" + beyond},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(os::ExtendedLengthPath(row.path), row.given);
  }
}

// The language files' code pages, single and double byte, as the system reads them.
TEST(OsText, CodePagesBecomeUtf8) {
  const struct {
    std::uint32_t codePage;
    std::string bytes;
    std::string text;
  } cases[] = {
      {1252, "R\xE9sum\xE9 \x80", "R\u00E9sum\u00E9 \u20AC"},
      {1250, "\xA3ukasz", "\u0141ukasz"},
      {1251, "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB", "\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B"},
      {1253, "\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC", "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC"},
      {932, "\x93\xFA\x96\x7B\x8C\xEA", "\u65E5\u672C\u8A9E"},
      {936, "\xD6\xD0\xCE\xC4", "\u4E2D\u6587"},
      {949, "\xC7\xD1\xB1\xB9\xBE\xEE", "\uD55C\uAD6D\uC5B4"},
      {1252, "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.codePage);
    EXPECT_EQ(os::Utf8FromCodePage(row.bytes, row.codePage), row.text);
  }
  EXPECT_FALSE(os::Utf8FromCodePage("text", 12345));
}

// The command interpreter reads a batch line by line in the console's code page: a batch naming a folder
// outside ASCII switches it to UTF-8 first, one in ASCII stays byte for byte what it was.
TEST(OsText, BatchFilesNameFoldersInAnyScript) {
  const std::string ascii = "@ECHO OFF\r\nERASE \"C:\\Temp\\setup.exe\"\r\n";
  EXPECT_EQ(os::Utf8BatchFile(ascii), ascii);
  const std::string unicode = "@ECHO OFF\r\nRMDIR /S /Q \"C:\\users\\Łukasz李\\Temp\\x\"\r\n";
  EXPECT_EQ(os::Utf8BatchFile(unicode), "@CHCP 65001 >NUL\r\n" + unicode);
}

}  // namespace

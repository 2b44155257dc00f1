// Text as the kit holds it, and as the system takes it.
//
// Inside the kit every string is UTF-8: names, paths, registry data, window texts, messages. It becomes
// UTF-16 (the NT family's W calls) or the system's code page (the Windows 95 family's A calls) only where
// it meets the system: in src/os/ and in the class library's window layer. Stored formats keep their own
// bytes and are converted where they are read (the language files from their language's code page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// What a conversion does with input that is not well-formed: a name is refused, since a file or a key
// reached by a guess would be another one; a text meant for the eye is shown with U+FFFD in place of each
// fault, so that a message about a bad name can still be read.
enum class Malformed { Refuse, Replace };

// UTF-8 to UTF-16. Not well-formed: a byte that starts no sequence, a sequence cut short, an overlong
// form, an encoded surrogate or a value past U+10FFFF. Nothing for such input under Refuse, with
// LastError() kErrorNoUnicodeTranslation.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text, Malformed malformed = Malformed::Refuse);
// UTF-16 to UTF-8. Not well-formed: a surrogate without its partner.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text, Malformed malformed = Malformed::Refuse);
bool IsUtf8(std::string_view text);
// UTF-8's byte order mark, which editors put at the start of a text file to say that it is UTF-8.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A full Windows path in the form that lifts the system's length limit, "\\?\C:\..." or
// "\\?\UNC\server\share\...", once it is as long as a folder's plain form may be (kPlainPathLimit
// characters, which leaves room for an 8.3 name below it); a shorter path, one already in that form, a
// device's and one that is not full, as they are. The system takes the long form as it stands: the path
// must be full first (drive or server, backslashes, no "." or ".." parts).
inline constexpr std::size_t kPlainPathLimit = 260 - 12;
std::u16string ExtendedLengthPath(std::u16string path);

// Text in the system's ANSI code page, as the Windows 95 family's calls give it and as files written
// before the kit spoke UTF-8 hold it, as UTF-8. Natively the code page is Windows-1252.
std::string Utf8FromAnsi(std::string_view text);

// Text in a Windows code page (1250-1258, 874, 932, 936, 949, 950) as UTF-8, for the stored formats that
// are written in one: a byte or sequence the code page does not define becomes U+FFFD. Nothing for a
// code page the system does not know (kErrorInvalidParameter).
std::optional<std::string> Utf8FromCodePage(std::string_view bytes, std::uint32_t codePage);

// A batch file (UTF-8 text, lines ending in CR LF) for the NT family's command interpreter, which reads
// each line in the console's code page: text that is all ASCII as it stands; other text in UTF-8 behind a
// first line that switches the console to UTF-8 (code page 65001), so that a folder in any script can be
// named.
std::string Utf8BatchFile(std::string_view text);
// A batch file's text as this system's command interpreter reads it: Utf8BatchFile's on the NT family;
// on the 95 family, the OEM code page COMMAND.COM reads (a character it cannot hold becomes its
// stand-in: the names that family gives the kit always fit).
std::string BatchFileText(std::string_view text);

}  // namespace os

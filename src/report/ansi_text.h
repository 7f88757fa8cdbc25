#pragma once
// Text from the system's "ANSI" code page: 936 (GBK) for Chinese (PRC), 1252
// for western locales. Windows names it; Linux derives it from the locale.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::report {

// Linux only: the Windows code page number of a POSIX locale name such as
// "zh_CN.UTF-8".
int AnsiCodePageForLocale(std::string_view posix_locale);
// The system's ANSI code page (Linux: from LC_ALL, LC_CTYPE, LANG, the first set).
int SystemAnsiCodePage();

// Converts text in the given code page to UTF-8. A byte the code page does not
// define becomes U+FFFD, as the Windows conversion does. nullopt when the code
// page is unknown to the converter.
std::optional<std::string> AnsiToUtf8(std::string_view text, int code_page);

// UTF-8 validity as the SDK checks it: RFC 3629, except that C0 and C1 are
// accepted as lead bytes of two-byte sequences.
bool IsAcceptedUtf8(std::string_view text);

// Valid text unchanged; anything else read as ANSI text and converted;
// "Invalid UTF-8 String" when even that fails.
std::string SanitizeUtf8(std::string_view text);

}  // namespace velmora::report

#include "report/ansi_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::report {
namespace {

TEST(AnsiText, AcceptedUtf8FollowsRfc3629ButAllowsC0C1) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain ascii", true},
      {"中文", true},
      {"\xF0\x9F\x98\x80", true},        // emoji
      {"\xC0\x80", true},                // C0 lead accepted
      {"\xC1\xBF", true},                // C1 lead accepted
      {"\xFF", false},                   // lead F5..FF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                   // stray continuation
      {"\xE4\xB8", false},               // cut short by the end
      {"\xE0\x80\x80", false},           // E0 needs A0..BF
      {"\xE0\xA0\x80", true},
      {"\xED\xA0\x80", false},           // surrogate range
      {"\xED\x9F\xBF", true},
      {"\xF0\x80\x80\x80", false},       // F0 needs 90..BF
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC3" "A", false},               // continuation missing
  };
  for (const auto& c : cases) EXPECT_EQ(IsAcceptedUtf8(c.text), c.valid) << c.text;
}

TEST(AnsiText, ConvertsFromTheNamedCodePage) {
  struct Case {
    int code_page;
    std::string text, utf8;
  } cases[] = {
      {936, "\xD6\xD0\xCE\xC4", "中文"},       // GBK
      {936, "ab", "ab"},
      {1252, "caf\xE9", "caf\xC3\xA9"},
      {1252, "a\xFF" "b", "a\xC3\xBF" "b"},
      {950, "\xA4\xA4\xA4\xE5", "中文"},       // Big5
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiToUtf8(c.text, c.code_page), c.utf8) << c.code_page;
}

TEST(AnsiText, SanitizeKeepsValidText) {
  EXPECT_EQ(SanitizeUtf8(""), "");
  EXPECT_EQ(SanitizeUtf8("中文 ok"), "中文 ok");
  EXPECT_EQ(SanitizeUtf8("\xC0\x80"), "\xC0\x80");  // accepted as is, not converted
  // Whatever the system's code page, the result is valid text.
  EXPECT_TRUE(IsAcceptedUtf8(SanitizeUtf8("caf\xE9 \xD6\xD0")));
}

TEST(AnsiText, UnknownCodePageGivesNothing) {
  EXPECT_FALSE(AnsiToUtf8("abc", 99999).has_value());
}

}  // namespace
}  // namespace velmora::report

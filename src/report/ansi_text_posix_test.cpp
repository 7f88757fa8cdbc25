#include "report/ansi_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace velmora::report {
namespace {

// Sets LC_ALL for one test and restores the old value afterwards.
class LocaleEnv {
 public:
  explicit LocaleEnv(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old, had_ = true;
    setenv("LC_ALL", value, 1);
  }
  ~LocaleEnv() {
    if (had_)
      setenv("LC_ALL", old_.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(AnsiText, CodePageFollowsLocale) {
  struct Case {
    const char* locale;
    int code_page;
  } cases[] = {{"zh_CN.UTF-8", 936}, {"zh_CN.GBK", 936},   {"en_US.UTF-8", 1252},
               {"de_DE", 1252},      {"C", 1252},          {"zh_TW.UTF-8", 950},
               {"ja_JP.UTF-8", 932}, {"POSIX", 1252}};
  for (const auto& c : cases) EXPECT_EQ(AnsiCodePageForLocale(c.locale), c.code_page) << c.locale;
}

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

TEST(AnsiText, SanitizeKeepsValidTextAndConvertsAnsi) {
  LocaleEnv western("en_US.UTF-8");
  EXPECT_EQ(SanitizeUtf8(""), "");
  EXPECT_EQ(SanitizeUtf8("中文 ok"), "中文 ok");
  EXPECT_EQ(SanitizeUtf8("\xC0\x80"), "\xC0\x80");  // accepted as is, not converted
  EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xC3\xBF" "b");  // ÿ in code page 1252
  EXPECT_EQ(SanitizeUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(AnsiText, SanitizeReadsGbkUnderChineseLocale) {
  LocaleEnv chinese("zh_CN.UTF-8");
  EXPECT_EQ(SanitizeUtf8("\xD6\xD0\xCE\xC4"), "中文");  // "中文" in GBK
  // A lone 0xFF is no GBK character either: it becomes U+FFFD, still valid text.
  EXPECT_EQ(SanitizeUtf8("x\xFF"), "x\xEF\xBF\xBD");
}

TEST(AnsiText, UnknownCodePageGivesNothing) {
  EXPECT_FALSE(AnsiToUtf8("abc", 99999).has_value());
}

}  // namespace
}  // namespace velmora::report

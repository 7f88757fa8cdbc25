// The ANSI code page as Linux derives it from the locale variables, and
// SanitizeUtf8 under a chosen locale (on Windows the code page is the
// system's own and cannot be set per test).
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

TEST(AnsiText, SanitizeUnderAWesternLocaleKeepsUtf8AndConvertsAnsi) {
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

}  // namespace
}  // namespace velmora::report

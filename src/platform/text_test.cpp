/*
 * Checks the text conversions against fixed pairs of input and output, mostly at their edges:
 * broken sequences, surrogates, embedded NULs and letters beyond ASCII.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(Text, Utf8ToWideReplacesMalformedSequences) {
  // Some literals are split because a hex escape takes in every hex digit after it, and "b" is
  // one. The NUL case gives its length, or the string would end at "a".
  const std::pair<std::string, std::wstring> cases[] = {
      {"C:\\Program Files", L"C:\\Program Files"},
      {"微软雅黑", L"微软雅黑"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
      {"a\xFF" "b", L"a\uFFFD" "b"},          // byte that starts nothing
      {"a\xE5\xBE", L"a\uFFFD"},              // cut-off sequence at the end
      {"\xE5\xBE" "b", L"\uFFFD" "b"},        // cut-off sequence before ASCII
      {"\xC0\xAF", L"\uFFFD"},                // overlong "/"
      {"\xED\xA0\x80", L"\uFFFD"},            // encoded surrogate
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& [utf8, wide] : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(Utf8ToWide(utf8), wide);
  }
  EXPECT_EQ(WideToUtf8(L"微软雅黑\U0001F600"), "微软雅黑\xF0\x9F\x98\x80");
  // A lone half must come out as the three bytes of U+FFFD, whatever the width of wchar_t.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, Utf16LeKeepsSurrogatePairsAndStopsAtNul) {
  const std::vector<uint8_t> bytes = WideToUtf16LeZ(L"A\U0001F600");
  // U+1F600 is D83D DE00, stored low byte first; the last two zeros are the terminator.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x41, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  EXPECT_EQ(Utf16LeToWide(bytes.data(), bytes.size()), L"A\U0001F600");

  // D83D is followed by 0041, no low half, so "A" survives; the NUL then hides the 0042 behind it.
  const uint8_t lone_high[] = {0x3D, 0xD8, 0x41, 0, 0, 0, 0x42, 0};
  EXPECT_EQ(Utf16LeToWide(lone_high, sizeof lone_high), L"\uFFFDA");
  // No terminator here: the end of the data stops the decoding.
  const uint8_t odd[] = {0x41, 0, 0x42};
  EXPECT_EQ(Utf16LeToWide(odd, sizeof odd), L"A");
}

TEST(Text, CaseFoldingCoversMoreThanAscii) {
  EXPECT_TRUE(EqualsIgnoreCase(std::wstring_view(L"Software\\Halvorn"), std::wstring_view(L"SOFTWARE\\halvorn")));
  EXPECT_TRUE(EqualsIgnoreCase(std::wstring_view(L"Ärger"), std::wstring_view(L"äRGER")));
  EXPECT_TRUE(EqualsIgnoreCase(std::string_view("Profile"), std::string_view("PROFILE")));
  EXPECT_FALSE(EqualsIgnoreCase(std::wstring_view(L"Velmora"), std::wstring_view(L"Velmor")));
  EXPECT_EQ(ToUpper(L"velmora ärger"), L"VELMORA ÄRGER");
  // Ä stays upper case because only ASCII letters change.
  EXPECT_EQ(ToLowerAscii("ZH_CN.UTF-8 Ä"), "zh_cn.utf-8 Ä");
}

}  // namespace
}  // namespace velmora::platform

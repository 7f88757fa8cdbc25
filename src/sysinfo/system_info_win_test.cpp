/*
 * Compares the Windows answers with a second source in the system: the version with RtlGetVersion,
 * the locale with the user's locale name, the screen with GetSystemMetrics. Each test reads both
 * sides on the same machine, so no expected value is fixed here.
 */
#include "sysinfo/system_info.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/text.h"

namespace velmora::sysinfo {
namespace {

// RtlGetNtVersionNumbers sets flag bits above the build number; the text
// must match what RtlGetVersion reports without them.
TEST(GetOsVersionText, MatchesRtlGetVersion) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is mapped into every Windows process, so its handle is there without loading it.
  const auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(rtl_get_version, nullptr);
  OSVERSIONINFOW info{};
  // The size must be filled in before the call, as it tells the function which structure it was
  // given.
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_EQ(rtl_get_version(&info), 0);
  const std::wstring expected = std::to_wstring(info.dwMajorVersion) + L"." +
                                std::to_wstring(info.dwMinorVersion) + L"." +
                                std::to_wstring(info.dwBuildNumber & 0xFFFF);
  EXPECT_EQ(GetOsVersionText(), expected);
}

TEST(GetLocaleText, AgreesWithTheUserLocaleName) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
  const std::wstring locale_name = name;  // "en-US", "zh-CN", sometimes with a script part
  const std::wstring text = GetLocaleText();
  const size_t hyphen = text.find(L'-');
  // Without a hyphen, hyphen + 1 would wrap to 0 and the prefix check would pass on an empty
  // string.
  ASSERT_NE(hyphen, std::wstring::npos) << platform::WideToUtf8(text);
  // Both pieces keep the hyphen, so a script part may stand between them: zh-CN gives "zh-" and
  // "-CN", which both fit zh-Hans-CN.
  EXPECT_TRUE(locale_name.starts_with(text.substr(0, hyphen + 1)))
      << platform::WideToUtf8(text) << " vs " << platform::WideToUtf8(locale_name);
  EXPECT_TRUE(locale_name.ends_with(text.substr(hyphen)))
      << platform::WideToUtf8(text) << " vs " << platform::WideToUtf8(locale_name);
}

TEST(QueryScreen, PrimaryScreenSizeAndDpiRatio) {
  const ScreenInfo info = QueryScreen();
  if (!info.available) GTEST_SKIP() << "no screen";
  EXPECT_EQ(info.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(info.height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GT(info.dpi_ratio, 0.0);
}

}  // namespace
}  // namespace velmora::sysinfo

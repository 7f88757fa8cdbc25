// The Wine test prefix looks like the Windows PC the tests assume.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

extern "C" typedef void(WINAPI* RtlGetNtVersionNumbersFn)(DWORD*, DWORD*, DWORD*);

TEST(WinePrefixTest, ReportsWindows10) {
  auto get = reinterpret_cast<RtlGetNtVersionNumbersFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
  ASSERT_NE(get, nullptr);
  DWORD major = 0, minor = 0, build = 0;
  get(&major, &minor, &build);
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
}

// Wine's Z: is the host's root, a fixed drive with the host's free space.
TEST(WinePrefixTest, HasNoDriveMappedToTheHostRoot) {
  const DWORD drives = GetLogicalDrives();
  EXPECT_TRUE(drives & (1u << ('C' - 'A')));
  EXPECT_FALSE(drives & (1u << ('Z' - 'A')));
}

TEST(WinePrefixTest, MapsMicrosoftYaHeiToWenQuanYi) {
  wchar_t value[128] = {};
  DWORD size = sizeof(value);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements",
                         L"\u5fae\u8f6f\u96c5\u9ed1", RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"WenQuanYi Micro Hei");

  // The face it names is one GDI knows.
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcscpy(wanted.lfFaceName, L"WenQuanYi Micro Hei");
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  EXPECT_TRUE(found);
}

}  // namespace

#include "platform/registry_store.h"

#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace velmora::platform {
namespace {

// The subkeys of HKLM\SOFTWARE as the system lists them in one view.
std::vector<std::wstring> SoftwareSubkeys(REGSAM view) {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ENUMERATE_SUB_KEYS | view, &key) != ERROR_SUCCESS)
    return names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return ToUpper(a) < ToUpper(b); });
  return names;
}

// Read only, on the machine's real keys: the path through WOW6432Node lists
// what the 32-bit view lists, and the plain path what the 64-bit view does.
TEST(RegistryStoreWin, Wow6432NodeInThePathReachesThe32BitView) {
  std::vector<std::wstring> wow, native;
  ASSERT_EQ(SystemRegistry().EnumSubkeys(Hive::LocalMachine, L"SOFTWARE\\WOW6432Node", wow), RegStatus::kOk);
  ASSERT_EQ(SystemRegistry().EnumSubkeys(Hive::LocalMachine, L"SOFTWARE", native), RegStatus::kOk);
  EXPECT_FALSE(wow.empty());
  EXPECT_EQ(wow, SoftwareSubkeys(KEY_WOW64_32KEY));
  EXPECT_EQ(native, SoftwareSubkeys(KEY_WOW64_64KEY));
  EXPECT_TRUE(std::any_of(native.begin(), native.end(),
                          [](const std::wstring& n) { return EqualsIgnoreCase(n, std::wstring_view(L"WOW6432Node")); }));
}

}  // namespace
}  // namespace velmora::platform

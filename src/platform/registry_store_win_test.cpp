/*
 * Reads one value of the real machine registry through two paths and checks that each leads to its
 * own view, which holds only if the store opens keys without forcing a view.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace velmora::platform {
namespace {

// Read only, on the machine's real keys: the 64-bit and the 32-bit view name
// their program-files folders differently.
TEST(RegistryStoreWin, Wow6432NodeInThePathReadsThe32BitView) {
  // This path gives the 64-bit folder only in a 64-bit process; a 32-bit one would be redirected.
  constexpr wchar_t kNative[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  constexpr wchar_t kWow[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion";
  RegValue native, wow;
  ASSERT_EQ(SystemRegistry().QueryValue(Hive::LocalMachine, kNative, L"ProgramFilesDir", native), RegStatus::kOk);
  ASSERT_EQ(SystemRegistry().QueryValue(Hive::LocalMachine, kWow, L"ProgramFilesDir", wow), RegStatus::kOk);
  const std::wstring native_dir = Utf16LeToWide(native.data.data(), native.data.size());
  const std::wstring wow_dir = Utf16LeToWide(wow.data.data(), wow.data.size());
  // substr(1) drops the drive letter, so Windows may be installed on another drive.
  EXPECT_TRUE(EqualsIgnoreCase(native_dir.substr(1), std::wstring_view(L":\\Program Files"))) << WideToUtf8(native_dir);
  EXPECT_TRUE(EqualsIgnoreCase(wow_dir.substr(1), std::wstring_view(L":\\Program Files (x86)"))) << WideToUtf8(wow_dir);
}

}  // namespace
}  // namespace velmora::platform

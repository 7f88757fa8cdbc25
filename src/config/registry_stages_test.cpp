/*
 * Runs the registry writers against a temporary registry and reads every value back. The product
 * functions get their paths from ProductPaths, so the tests cover both a stored InstallPath and
 * the default folder. The URL test also expands and splits the stored command, to show what the
 * launcher would receive.
 */
#include "config/registry_stages.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "config/product_paths.h"
#include "support/temp_registry.h"

namespace velmora {
namespace {

using platform::Hive;

// The fallback text tells an absent value from one stored empty, which matters for the two shell
// keys whose default value must exist and be "".
std::wstring ReadSz(Hive hive, const std::wstring& key, const std::wstring& name) {
  return platform::RegReadString(hive, key, name, L"<missing>");
}

TEST(RegistryStagesTest, UninstallEntry) {
  testing::TempRegistry registry;
  // A folder on D: cannot be mistaken for the default on C:, so the paths below prove that
  // InstallPath was used.
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, ProductPaths::Get().ProductKey(),
                                       L"InstallPath", L"D:\\Program Files\\Halvorn\\Velmora"));
  ASSERT_TRUE(WriteProductUninstallEntry("5.1.0.7"));
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
  const std::wstring uninstaller = L"D:\\Program Files\\Halvorn\\Velmora\\Application\\Uninstall.exe";
  EXPECT_EQ(ReadSz(Hive::LocalMachine, key, L"DisplayIcon"), uninstaller);
  EXPECT_EQ(ReadSz(Hive::LocalMachine, key, L"UninstallString"), uninstaller);
  EXPECT_EQ(ReadSz(Hive::LocalMachine, key, L"DisplayName"), L"HalvornOrvistore");
  EXPECT_EQ(ReadSz(Hive::LocalMachine, key, L"DisplayVersion"), L"5.1.0.7");
  EXPECT_EQ(ReadSz(Hive::LocalMachine, key, L"Publisher"), L"Halvorn");
}

TEST(RegistryStagesTest, UrlSchemeStartsLauncherWithTheLink) {
  testing::TempRegistry registry;
  ASSERT_TRUE(RegisterProductUrlProtocol());
  // No InstallPath is set in this test, so the launcher sits under the default install folder.
  const std::wstring launcher =
      L"C:\\Program Files\\Halvorn\\Velmora\\Application\\VelmoraLauncher.exe";
  const std::pair<std::pair<const wchar_t*, const wchar_t*>, std::wstring> entries[] = {
      {{L"Velmora", L""}, L"Velmora class"},
      {{L"Velmora", L"URL Protocol"}, launcher},
      {{L"Velmora\\DefaultIcon", L""}, launcher + L",1"},
      {{L"Velmora\\shell", L""}, L""},
      {{L"Velmora\\shell\\open", L""}, L""},
      {{L"Velmora\\shell\\open\\command", L""}, L"\"" + launcher + L"\" \"%1\""},
  };
  for (const auto& [where, text] : entries) {
    EXPECT_EQ(ReadSz(Hive::ClassesRoot, where.first, where.second), text) << where.first;
  }

  // What the system runs for a link: %1 replaced by the link, then split.
  std::wstring command = ReadSz(Hive::ClassesRoot, L"Velmora\\shell\\open\\command", L"");
  // Only the two characters %1 are replaced; the quotes around them stay, and the link comes out
  // of the split as one argument.
  command.replace(command.find(L"%1"), 2, L"Velmora:open?x=1");
  EXPECT_EQ(platform::SplitCommandLine(command),
            (std::vector<std::wstring>{launcher, L"Velmora:open?x=1"}));
}

TEST(RegistryStagesTest, AutoStartSwitches) {
  testing::TempRegistry registry;
  const std::wstring key = ProductPaths::Get().SettingsKey();
  // The false round runs over the values of the true round, so it passes only if 0 is really
  // written. The fallback 9 matches neither state, so a missing value fails too.
  for (bool on : {true, false}) {
    ASSERT_TRUE(WriteAutoStartSwitches(on));
    EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, key, L"VelmoraAutoStartSwitch", 9), on ? 1u : 0u);
    EXPECT_EQ(platform::RegReadQword(Hive::LocalMachine, key, L"AppStoreAutoStartSwitch", 9), on ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmora

#include "config/preinstall_checks.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/win_path.h"
#include "config/product_paths.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using platform::Hive;

TEST(ClientTypeTest, Table) {
  constexpr int kIntel = 1, kAmd = 2;
  struct Case {
    uint64_t registry;
    std::optional<OsVersion> version;
    int vendor;
    int expected;
  };
  const Case cases[] = {
      {1, OsVersion{10, 0}, kIntel, 1},   // the registry wins
      {2, OsVersion{10, 0}, kIntel, 2},
      {0, OsVersion{10, 0}, kIntel, 0},   // 0 falls back to the computed value
      {0, OsVersion{10, 0}, kAmd, 1},
      {0, OsVersion{6, 1}, kIntel, 1},    // Windows 7
      {0, OsVersion{6, 1}, kAmd, 1},
      {0, OsVersion{6, 3}, kIntel, 1},    // Windows 8.1
      {0, OsVersion{6, 4}, kIntel, 0},
      {0, OsVersion{6, 4}, kAmd, 1},
      {0, OsVersion{5, 1}, kIntel, 1},
      {0, OsVersion{11, 0}, 3, 0},
      {0, std::nullopt, kIntel, 1},       // version not available
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeClientType(c.registry, c.version, c.vendor), c.expected)
        << c.registry << " " << (c.version ? c.version->major : 0) << "."
        << (c.version ? c.version->minor : 0) << " vendor " << c.vendor;
  }
}

void Touch(const std::wstring& windows_file) {
  testing::WriteFile(*platform::ToHostPath(windows_file), "x");
}

class InstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProductPaths& p = ProductPaths::Get();
    platform::RegWriteString(Hive::LocalMachine, p.ComponentKey(1), L"Version", L"3.0.1.0");
    const std::wstring store = L"C:\\Program Files\\Halvorn\\Velmora\\Application\\3.0.1.0\\";
    Touch(store + L"VelmoraStore.exe");
    Touch(store + L"Velmora.exe");
    Touch(L"C:\\Program Files\\Halvorn\\Velmora\\Image\\system.vdi");
    Touch(L"C:\\Program Files\\VelmoraBox\\VelmoraBox.exe");
  }
  testing::TempPrefix prefix_;
};

TEST_F(InstalledTest, PerClientType) {
  // The box lacks "VelmoraBoxVM.exe": only the store-only client counts as installed.
  EXPECT_FALSE(ProductPaths::Get().IsComponentInstalled(kVmBox));
  EXPECT_FALSE(IsProductInstalled(0));
  EXPECT_FALSE(AreAllComponentsInstalled());
  EXPECT_TRUE(IsProductInstalled(1));
  EXPECT_FALSE(IsProductInstalled(2));

  Touch(L"C:\\Program Files\\VelmoraBox\\VelmoraBoxVM.exe");
  EXPECT_TRUE(IsProductInstalled(0));
  EXPECT_TRUE(AreAllComponentsInstalled());
  EXPECT_FALSE(IsProductInstalled(2));
  EXPECT_TRUE(ProductPaths::Get().IsComponentInstalled(9));  // unknown types count as present
}

TEST_F(InstalledTest, StoreMarkersLiveInTheVersionFolder) {
  platform::RegWriteString(Hive::LocalMachine, ProductPaths::Get().ComponentKey(1), L"Version",
                           L"3.0.2.0");
  EXPECT_FALSE(IsProductInstalled(1));
}

TEST(PopupInstallFolderTest, RootOfOldFolder) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"E:\\Old\\PhoneManager", L"E:\\Program Files\\Halvorn\\Velmora"},
      {L"D:\\Program Files\\Old", L"D:\\Program Files\\Halvorn\\Velmora"},
      {L"", L"C:\\Program Files\\Halvorn\\Velmora"},
      {L"Old", L"C:\\Program Files\\Halvorn\\Velmora"},
      {L"\\\\server\\share\\Old", L"\\\\server\\Program Files\\Halvorn\\Velmora"},
  };
  for (const auto& [old, expected] : cases) EXPECT_EQ(PopupInstallFolder(old), expected) << old;
}

}  // namespace
}  // namespace velmora

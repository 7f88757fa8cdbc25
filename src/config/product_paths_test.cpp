#include "config/product_paths.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "platform/win_path.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using platform::Hive;

bool FolderExists(const std::wstring& windows) {
  const auto host = platform::ToHostPath(windows);
  return host && std::filesystem::is_directory(*host);
}

TEST(ProductPathsTest, Keys) {
  const ProductPaths& p = ProductPaths::Get();
  EXPECT_EQ(p.ProductKey(), L"SOFTWARE\\Halvorn\\Velmora");
  EXPECT_EQ(p.ComponentKey(0), L"SOFTWARE\\Halvorn\\Velmora");
  EXPECT_EQ(p.ComponentKey(1), L"SOFTWARE\\Halvorn\\Velmora\\Velmora");
  EXPECT_EQ(p.ComponentKey(2), L"SOFTWARE\\VelmoraBox");
  EXPECT_EQ(p.ComponentKey(3), L"SOFTWARE\\Halvorn\\Velmora\\Image");
  EXPECT_EQ(p.ComponentKey(7), L"SOFTWARE\\Halvorn\\Velmora\\Other");
  EXPECT_EQ(p.SettingsKey(), L"SOFTWARE\\Halvorn\\Velmora\\Settings\\VelmoraStore");
}

TEST(ProductPathsTest, DefaultInstallFolderIsCreatedWhenAskedFor) {
  testing::TempPrefix prefix;
  const ProductPaths& p = ProductPaths::Get();
  const std::wstring expected = platform::ProgramFilesFolder() + L"\\Halvorn\\Velmora";
  EXPECT_EQ(expected, L"C:\\Program Files\\Halvorn\\Velmora");
  EXPECT_FALSE(FolderExists(expected));
  EXPECT_EQ(p.InstallFolder(), expected);
  EXPECT_TRUE(FolderExists(expected));
}

TEST(ProductPathsTest, FoldersFollowInstallPath) {
  testing::TempPrefix prefix;
  const ProductPaths& p = ProductPaths::Get();
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, p.ProductKey(), L"InstallPath", L"C:\\Apps\\Vm"));
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, p.ComponentKey(1), L"Version", L"5.2.0.1"));
  EXPECT_EQ(p.ComponentFolder(0), L"C:\\Apps\\Vm\\Data");
  EXPECT_EQ(p.ComponentFolder(1), L"C:\\Apps\\Vm\\Application");
  EXPECT_EQ(p.ComponentFolder(2), L"C:\\Program Files\\VelmoraBox");
  EXPECT_EQ(p.ComponentFolder(3), L"C:\\Apps\\Vm\\Image");
  EXPECT_EQ(p.ComponentVersionFolder(1), L"C:\\Apps\\Vm\\Application\\5.2.0.1");
  EXPECT_EQ(p.ComponentVersionFolder(2), L"C:\\Program Files\\VelmoraBox");
  EXPECT_EQ(p.ComponentVersionFolder(3), L"C:\\Apps\\Vm\\Image");
  EXPECT_EQ(p.ComponentVersionFolder(4), L"");
  for (const auto* f : {L"C:\\Apps\\Vm\\Application\\5.2.0.1", L"C:\\Program Files\\VelmoraBox",
                        L"C:\\Apps\\Vm\\Image", L"C:\\Apps\\Vm\\Data"}) {
    EXPECT_TRUE(FolderExists(f)) << platform::ToHostPath(f)->string();
  }
}

TEST(ProductPathsTest, VersionsDefaultWhenMissingOrNotText) {
  testing::TempPrefix prefix;
  const ProductPaths& p = ProductPaths::Get();
  EXPECT_EQ(p.ProductVersion(), L"1.0.0.0");
  ASSERT_EQ(platform::SystemRegistry().SetValue(Hive::LocalMachine, p.ProductKey(), L"Version",
                                                platform::RegValue::Dword(7)),
            platform::RegStatus::kOk);
  EXPECT_EQ(p.ProductVersion(), L"1.0.0.0");
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, p.ComponentKey(2), L"Version", L"7.1"));
  EXPECT_EQ(p.ComponentVersion(2), L"7.1");
}

TEST(ProductPathsTest, ReportingFolderIsCreated) {
  testing::TempPrefix prefix;
  const std::wstring folder = ProductPaths::Get().ReportingFolder();
  EXPECT_EQ(folder, platform::RoamingAppDataFolder() + L"\\Halvorn\\Velmora\\db");
  EXPECT_TRUE(FolderExists(folder));
}

}  // namespace
}  // namespace velmora

// Product folders created on the machine: here the machine is a test prefix.

#include "config/product_paths.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/win_path.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using platform::Hive;

// A path that ToHostPath cannot map counts as a folder that does not exist, so the result is
// tested before it is dereferenced.
bool FolderExists(const std::wstring& windows) {
  const auto host = platform::ToHostPath(windows);
  return host && std::filesystem::is_directory(*host);
}

TEST(ProductPathsTest, DefaultInstallFolderIsCreatedWhenAskedFor) {
  testing::TempPrefix prefix;
  const ProductPaths& p = ProductPaths::Get();
  const std::wstring expected = platform::ProgramFilesFolder() + L"\\Halvorn\\Velmora";
  EXPECT_EQ(expected, L"C:\\Program Files\\Halvorn\\Velmora");
  // Must come before InstallFolder is called: together with the last check it shows that the call
  // makes the folder as well as naming it.
  EXPECT_FALSE(FolderExists(expected));
  EXPECT_EQ(p.InstallFolder(), expected);
  EXPECT_TRUE(FolderExists(expected));
}

TEST(ProductPathsTest, FoldersFollowInstallPath) {
  testing::TempPrefix prefix;
  const ProductPaths& p = ProductPaths::Get();
  // Components 0, 1 and 3 are expected below this folder, while component 2 keeps its own place
  // under Program Files.
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, p.ProductKey(), L"InstallPath", L"C:\\Apps\\Vm"));
  ASSERT_TRUE(platform::RegWriteString(Hive::LocalMachine, p.ComponentKey(1), L"Version", L"5.2.0.1"));
  EXPECT_EQ(p.ComponentFolder(0), L"C:\\Apps\\Vm\\Data");
  EXPECT_EQ(p.ComponentFolder(1), L"C:\\Apps\\Vm\\Application");
  EXPECT_EQ(p.ComponentFolder(2), L"C:\\Program Files\\VelmoraBox");
  EXPECT_EQ(p.ComponentFolder(3), L"C:\\Apps\\Vm\\Image");
  // Only component 1 was given a Version, and its path ends in it. Components 2 and 3 return their
  // plain folder, and number 4 gives an empty string.
  EXPECT_EQ(p.ComponentVersionFolder(1), L"C:\\Apps\\Vm\\Application\\5.2.0.1");
  EXPECT_EQ(p.ComponentVersionFolder(2), L"C:\\Program Files\\VelmoraBox");
  EXPECT_EQ(p.ComponentVersionFolder(3), L"C:\\Apps\\Vm\\Image");
  EXPECT_EQ(p.ComponentVersionFolder(4), L"");
  // The test creates none of these folders itself, so they have to come from the calls above.
  for (const auto* f : {L"C:\\Apps\\Vm\\Application\\5.2.0.1", L"C:\\Program Files\\VelmoraBox",
                        L"C:\\Apps\\Vm\\Image", L"C:\\Apps\\Vm\\Data"}) {
    EXPECT_TRUE(FolderExists(f)) << platform::ToHostPath(f)->string();
  }
}

TEST(ProductPathsTest, ReportingFolderIsCreated) {
  testing::TempPrefix prefix;
  // Fetched first because this call is what should create the folder checked below.
  const std::wstring folder = ProductPaths::Get().ReportingFolder();
  EXPECT_EQ(folder, platform::RoamingAppDataFolder() + L"\\Halvorn\\Velmora\\db");
  EXPECT_TRUE(FolderExists(folder));
}

}  // namespace
}  // namespace velmora

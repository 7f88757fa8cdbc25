#include "config/registry_stages.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora {
namespace {

TEST(RegistryStagesTest, FailedWritesReportFalse) {
  testing::TempPrefix prefix;
  // A registry that cannot be opened: its database path is a folder.
  std::filesystem::create_directories(prefix.path() / "prefix" / "registry.db");
  EXPECT_FALSE(WriteUninstallEntry(L"SOFTWARE\\X", L"u", L"i", L"n", L"v", L"p"));
  EXPECT_FALSE(RegisterUrlProtocol(L"Velmora", L"Velmora class", L"C:\\l.exe"));
  EXPECT_FALSE(WriteAutoStartSwitches(true));
}

}  // namespace
}  // namespace velmora

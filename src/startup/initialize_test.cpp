#include "startup/initialize.h"

#include <gtest/gtest.h>

#include "platform/stdio_file.h"
#include "startup/front_end.h"
#include "startup/headless_install.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ResetWorkFolderTest, KeepsOnlyTheOpenLog) {
  testing::TempDir dir;
  const fs::path work = dir / "Velmora";
  testing::WriteFile(work / "velmora_install.log", "earlier runs\n");
  testing::WriteFile(work / "old.7z", "leftover");
  testing::WriteFile(work / "sub" / "deep" / "file", "leftover");
  std::FILE* log = platform::OpenStdioFile(work / "velmora_install.log", "ab");
  ASSERT_NE(log, nullptr);

  ResetWorkFolder(work, work / "velmora_install.log");

  EXPECT_FALSE(fs::exists(work / "old.7z"));
  EXPECT_FALSE(fs::exists(work / "sub"));
  std::fputs("this run\n", log);
  std::fclose(log);
  EXPECT_EQ(testing::ReadFile(work / "velmora_install.log"), "earlier runs\nthis run\n");
}

TEST(ResetWorkFolderTest, CreatesMissingFolder) {
  testing::TempDir dir;
  ResetWorkFolder(dir / "a" / "Velmora", {});
  EXPECT_TRUE(fs::is_directory(dir / "a" / "Velmora"));
}

TEST(FrontEndTest, ChoiceByInstallMode) {
  const std::pair<int32_t, FrontEndKind> cases[] = {
      {1, FrontEndKind::kPopup},      {2, FrontEndKind::kHeadless},
      {0, FrontEndKind::kMainWindow}, {3, FrontEndKind::kMainWindow},
      {-1, FrontEndKind::kMainWindow},
  };
  for (const auto& [mode, kind] : cases) EXPECT_EQ(FrontEndFor(mode), kind) << mode;
  EXPECT_NE(dynamic_cast<HeadlessInstall*>(CreateFrontEnd(2).get()), nullptr);
}

}  // namespace
}  // namespace velmora

// The extended-length form where the platform's file functions meet the
// system. Wine takes long paths in any form, so these show that the calls
// work past 260 characters; long_path_test.cpp shows the form Windows needs.
#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/folder_access.h"
#include "platform/stdio_file.h"
#include "platform/long_folder_test_support.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using testing::LongFolder;

TEST(LongPathWin, FileFunctionsTakeTheExtendedForm) {
  EXPECT_EQ(FileApiPath(L"C:/x/../y").native(), L"\\\\?\\C:\\y");
  EXPECT_EQ(FileApiPath(L"relative\\y").native(), L"relative\\y");
}

TEST(LongPathWin, FilesAndProtectedFoldersPastTheOldLimit) {
  velmora::testing::TempDir dir;
  const fs::path folder = LongFolder(dir);
  ASSERT_TRUE(CreateProtectedFolder(folder, /*protect_existing=*/true));
  const fs::path file = folder / "velmora_install.log";
  ASSERT_GT(file.native().size(), 300u);
  std::FILE* out = OpenStdioFile(file, "ab");
  ASSERT_NE(out, nullptr);
  std::fputs("line\n", out);
  std::fclose(out);
  std::FILE* in = OpenStdioFile(file, "rb");
  ASSERT_NE(in, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, in), 5u);
  std::fclose(in);
  EXPECT_STREQ(text, "line\n");
}

}  // namespace
}  // namespace velmora::platform

/*
 * Checks with a real symbolic link on disk that removing a tree deletes the link and spares the
 * folder behind it.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A link in a folder being emptied goes; what it points at stays.
TEST(FileSystemPosix, RemoveTreeTakesLinksNotWhatTheyPointAt) {
  velmora::testing::TempDir dir;
  fs::create_directories(dir / "outside");
  std::fclose(std::fopen((dir / "outside" / "keep").c_str(), "w"));
  fs::create_directories(dir / "work");
  fs::create_directory_symlink(dir / "outside", dir / "work" / "link");
  std::error_code ec;
  EXPECT_EQ(KindOf(dir / "work" / "link", ec), FileKind::kLink);
  // KindOf looks at the link itself, IsFolder at its target.
  EXPECT_TRUE(IsFolder(dir / "work" / "link"));
  // The two are `link` and `work`; following the link would count `keep` as well.
  EXPECT_EQ(RemoveTree(dir / "work", ec), 2u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(PathExists(dir / "work"));
  EXPECT_TRUE(PathExists(dir / "outside" / "keep"));
}

}  // namespace
}  // namespace velmora::platform

// What only the Windows side shows. Wine ignores the 260-character limit, so
// a long path cannot tell the forms apart there; a name ending in a dot can:
// the system strips the dot from the plain form, never from "\\?\" paths.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileSystemWin, TheExtendedFormReachesTheSystem) {
  velmora::testing::TempDir dir;
  const fs::path dotted = dir / "work.";
  std::error_code ec;
  ASSERT_TRUE(CreateFolders(dotted / "sub", ec)) << ec.message();
  EXPECT_EQ(FolderEntries(dir.path(), ec), std::vector<fs::path>{dotted});
  EXPECT_EQ(KindOf(dotted, ec), FileKind::kDirectory);
  // The plain form names another folder, which is not there.
  EXPECT_EQ(GetFileAttributesW((dir / "work").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(RemoveTree(dotted, ec), 2u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(KindOf(dotted, ec), FileKind::kNone);
}

TEST(FileSystemWin, RemoveTreeTakesLinksNotWhatTheyPointAt) {
  velmora::testing::TempDir dir;
  std::error_code ec;
  ASSERT_TRUE(CreateFolders(dir / "outside", ec));
  ASSERT_TRUE(CreateFolders(dir / "work", ec));
  const fs::path link = dir / "work" / "link";
  // Wine 8 answers success and makes nothing.
  if (!CreateSymbolicLinkW(link.c_str(), (dir / "outside").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      KindOf(link, ec) == FileKind::kNone) {
    GTEST_SKIP() << "this system makes no folder links here";
  }
  EXPECT_EQ(KindOf(link, ec), FileKind::kLink);
  EXPECT_TRUE(CreateFolder(dir / "outside" / "keep", ec));
  EXPECT_EQ(RemoveTree(dir / "work", ec), 2u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_TRUE(IsFolder(dir / "outside" / "keep"));
}

}  // namespace
}  // namespace velmora::platform

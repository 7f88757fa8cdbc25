/*
 * Checks on real folders in a temporary directory which of them end up as rwxr-xr-x: the topmost
 * one just created, an existing one only on request, and neither a file nor a missing name.
 */
#include "platform/folder_access.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kProtected = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST(FolderAccessPosix, TopmostCreatedFolderLosesWriteForOthers) {
  velmora::testing::TempDir dir;
  const fs::path top = dir / "VelmoraData";
  ASSERT_TRUE(CreateProtectedFolder(top / "Component" / "Velmora", /*protect_existing=*/false));
  EXPECT_EQ(Mode(top), kProtected);

  const fs::path existing = dir / "existing";
  fs::create_directories(existing);
  // Set explicitly, since the umask may have trimmed the mode given at creation; 0777 has to
  // outlast the first call and become 0755 only in the second.
  fs::permissions(existing, fs::perms::all);
  ASSERT_TRUE(CreateProtectedFolder(existing, /*protect_existing=*/false));
  EXPECT_EQ(Mode(existing), fs::perms::all);
  ASSERT_TRUE(CreateProtectedFolder(existing, /*protect_existing=*/true));
  EXPECT_EQ(Mode(existing), kProtected);

  // A file where the folder should be is no folder.
  velmora::testing::WriteFile(dir / "file", "x");
  EXPECT_FALSE(CreateProtectedFolder(dir / "file", /*protect_existing=*/true));
  EXPECT_FALSE(ProtectFolder(dir / "missing"));
}

}  // namespace
}  // namespace velmora::platform

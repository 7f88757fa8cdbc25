#include "platform/held_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Linux has no sharing modes: the held descriptor keeps reading the file it
// opened when another one is put in its place, and a link is never opened.
TEST(HeldFilePosix, ReplacementUnderTheNameIsNotRead) {
  velmora::testing::TempDir dir;
  velmora::testing::WriteFile(dir / "a.7z", "verified");
  HeldFile file;
  ASSERT_TRUE(file.Open(dir / "a.7z"));
  velmora::testing::WriteFile(dir / "other", "swapped!");
  fs::rename(dir / "other", dir / "a.7z");
  char buffer[8] = {};
  ASSERT_EQ(file.ReadAt(0, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "verified");

  fs::create_symlink(dir / "a.7z", dir / "link.7z");
  HeldFile link;
  EXPECT_FALSE(link.Open(dir / "link.7z"));
}

}  // namespace
}  // namespace velmora::platform

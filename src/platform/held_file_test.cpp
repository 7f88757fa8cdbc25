/*
 * Covers what HeldFile promises on either platform: reads by offset, the closed state and the code
 * a failed open leaves.
 */
#include "platform/held_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(HeldFile, ReadsAtAnyOffsetAndNamesWhyItCannotOpen) {
  velmora::testing::TempDir dir;
  velmora::testing::WriteFile(dir / "a.7z", "0123456789");
  HeldFile file;
  ASSERT_TRUE(file.Open(dir / "a.7z"));
  char buffer[8] = {};
  // Four of the ten bytes lie from offset 6 on, so a request for eight comes back short. Offset 10
  // is the end and gives 0, distinct from the -1 of a closed file.
  EXPECT_EQ(file.ReadAt(6, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.ReadAt(2, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(file.ReadAt(10, buffer, sizeof buffer), 0);
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.ReadAt(0, buffer, 1), -1);

  HeldFile missing;
  EXPECT_FALSE(missing.Open(dir / "missing.7z"));
  EXPECT_EQ(missing.error(), 2);  // ENOENT, ERROR_FILE_NOT_FOUND
}

}  // namespace
}  // namespace velmora::platform

// The downloader's temporary file is sparse: set to the archive's length at
// once, filled as slices arrive. Only the blocks it holds are room that
// removing it gives back.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/disk_space.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

TEST(AllocatedBytesPosix, SparseFileCountsOnlyItsBlocks) {
  velmora::testing::TempDir dir;
  const std::filesystem::path file = dir / "Big.7z.ravud";
  velmora::testing::WriteFile(file, std::string(4096, 'x'));
  std::filesystem::resize_file(file, uint64_t{1} << 30);
  ASSERT_EQ(std::filesystem::file_size(file), uint64_t{1} << 30);
  EXPECT_GE(AllocatedBytes(file), 4096u);
  EXPECT_LT(AllocatedBytes(file), uint64_t{1} << 20);
}

}  // namespace
}  // namespace velmora::engine

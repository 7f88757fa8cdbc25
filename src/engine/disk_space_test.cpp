/*
 * Checks the space arithmetic on made-up component sizes, and the file and folder probes against
 * real temporary folders.
 */
#include "engine/disk_space.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Only the size matters here, as SpaceNeeds reads no other field of a component.
CompStruct Sized(uint64_t size) {
  CompStruct c;
  c.size = size;
  return c;
}

// Sizes the update service declares are counted without wrapping: a need
// that does not fit in 64 bits stays the largest number, so no drive has room
// for it.
TEST(SpaceNeeds, ArchivesTwiceOnOneDriveAndNeverWrapping) {
  // Half of the 64-bit range: doubling it is the smallest overflow, 2^64. With 2^62 present, the
  // need is 2^62 to fetch plus 2^63 to extract, which still fits. In the last case the sum reaches
  // the limit exactly, and it is the extraction share that overflows.
  const uint64_t half = uint64_t{1} << 63;
  const struct {
    const char* what;
    std::vector<uint64_t> sizes;
    uint64_t present;
    uint64_t needed;
  } cases[] = {
      {"two small", {100, 300}, 0, 800},
      {"part already there", {100, 300}, 150, 650},
      {"2^63 doubled", {half}, 0, kMax},
      {"2^63 with a quarter present", {half}, half / 2, half + half / 2},
      {"sum at the limit", {kMax - 1, 1}, 0, kMax},
  };
  for (const auto& c : cases) {
    std::vector<CompStruct> comps;
    for (uint64_t s : c.sizes) comps.push_back(Sized(s));
    // The drive letters differ in case on purpose: both folders must still fall into one entry.
    const std::vector<SpaceNeed> needs = SpaceNeeds(L"C:\\work", L"c:\\data", comps, c.present);
    ASSERT_EQ(needs.size(), 1u) << c.what;
    EXPECT_EQ(needs[0].drive, L"C:") << c.what;
    EXPECT_EQ(needs[0].needed, c.needed) << c.what;
  }

  // On two drives each entry must saturate by itself, since the archive sum alone already
  // overflows.
  const std::vector<SpaceNeed> split = SpaceNeeds(L"C:\\work", L"D:\\data", {Sized(half), Sized(half)}, 0);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].drive, L"C:");
  EXPECT_EQ(split[0].needed, kMax);
  EXPECT_EQ(split[1].drive, L"D:");
  EXPECT_EQ(split[1].needed, kMax);
}

TEST(AllocatedBytes, CountsWhatAWrittenFileHoldsAndNothingForAMissingOne) {
  velmora::testing::TempDir dir;
  velmora::testing::WriteFile(dir / "written", std::string(64 * 1024, 'w'));
  // At least, not exactly: a file system may hand out whole blocks beyond the length.
  EXPECT_GE(AllocatedBytes(dir / "written"), 64u * 1024);
  EXPECT_EQ(AllocatedBytes(dir / "missing"), 0u);
}

TEST(FolderWriteError, NoneForAWritableFolderAndTheSystemCodeOtherwise) {
  velmora::testing::TempDir dir;
  EXPECT_EQ(FolderWriteError(dir.path()), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the probe stayed behind";
  velmora::testing::WriteFile(dir / "file", "x");
  // A plain file in the folder's place and a folder that does not exist must both give an error
  // code.
  EXPECT_NE(FolderWriteError(dir / "file"), 0u);
  EXPECT_NE(FolderWriteError(dir / "missing"), 0u);
}

}  // namespace
}  // namespace velmora::engine

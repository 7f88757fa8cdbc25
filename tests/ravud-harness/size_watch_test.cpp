#include "size_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace harness {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kPlanned = 490107;
constexpr int64_t kRemoved = -1;

// Waits until the watch has measured the file as it is now: the measure
// under way at the change may have seen it before.
void WaitForMeasures(const SizeWatch& watch) {
  const int64_t from = watch.measures();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watch.measures() < from + 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(watch.measures(), from + 2) << "the watch stopped measuring";
}

struct Case {
  const char* name;
  std::vector<int64_t> sizes;  // the file is set to each in turn; kRemoved removes it
  int64_t largest;
};

TEST(SizeWatchTest, CountsBytesWrittenPastAnEndButNotASizeBeingSet) {
  const Case cases[] = {
      // How Wine sets the end of a file: a zero byte past the new end, then
      // the file cut back to it (seen as 490,108 for a planned 490,107).
      {"a size being set under Wine", {0, kPlanned + 1, kPlanned}, kPlanned},
      {"one byte past the end that stays", {0, kPlanned, kPlanned + 1}, kPlanned + 1},
      {"one byte past the end, then the file removed", {0, kPlanned + 1, kRemoved}, kPlanned + 1},
      {"two bytes past the end, then cut back", {0, kPlanned + 2, kPlanned}, kPlanned + 2},
      {"a size being set, then a byte written past it", {0, kPlanned + 1, kPlanned, kPlanned + 1}, kPlanned + 1},
      {"a file that only grows", {0, 100, kPlanned}, kPlanned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::TempDir dir;
    const fs::path file = dir / "file.bin.ravud";
    SizeWatch watch(file);
    for (const int64_t size : c.sizes) {
      if (size == kRemoved) {
        fs::remove(file);
      } else {
        if (!fs::exists(file)) velmora::testing::WriteFile(file, "");
        fs::resize_file(file, static_cast<uintmax_t>(size));
      }
      WaitForMeasures(watch);
    }
    watch.Stop();
    EXPECT_EQ(watch.largest(), c.largest) << watch.History();
  }
}

}  // namespace
}  // namespace harness

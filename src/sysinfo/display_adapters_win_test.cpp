#include "sysinfo/display_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::sysinfo {
namespace {

// Windows always lists at least one display adapter (a basic one when no
// driver is installed; Wine has its own).
TEST(DisplayAdapterNames, EveryAdapterOnceInByteOrder) {
  const std::vector<std::string> names = DisplayAdapterNames();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const std::string& name : names) EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace velmora::sysinfo

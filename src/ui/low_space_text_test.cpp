#include "ui/low_space_text.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(LowSpaceText, NamesTheDriveAndTheRoomRoundedUp) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {uint64_t{2} << 30, L"磁盘空间不足，C: 需要 2.0 GB 可用空间，请清理后重试"},
      {(uint64_t{2} << 30) + 1, L"磁盘空间不足，C: 需要 2.1 GB 可用空间，请清理后重试"},
      {1, L"磁盘空间不足，C: 需要 0.1 GB 可用空间，请清理后重试"},
      {0, L"磁盘空间不足，请清理C:后重试"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowSpaceText(L"C:", c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace velmora::ui

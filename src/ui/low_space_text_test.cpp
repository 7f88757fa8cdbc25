#include "ui/low_space_text.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>

#include "platform/text.h"
#include "ui/headless_fixture.h"
#include "ui/toolkit/probe_window.h"
#include "ui/toolkit/text_measure.h"

namespace velmora::ui {
namespace {

using testing::HeadlessTest;
using testing::ProbeWindow;

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(LowSpaceText, NamesTheDriveAndTheRoomRoundedUp) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {2 * kGiB, L"C: 空间不足，需 2.0 GB，请清理后重试"},
      {2 * kGiB + 1, L"C: 空间不足，需 2.1 GB，请清理后重试"},
      {1, L"C: 空间不足，需 0.1 GB，请清理后重试"},
      {uint64_t{90'100} * kGiB / 1000, L"C: 空间不足，需 90.1 GB，请清理后重试"},
      // Up to 1024 GB the figure stays in GB, beyond it the unit grows.
      {(kGiB << 10) - 1, L"C: 空间不足，需 1024.0 GB，请清理后重试"},
      {kGiB << 10, L"C: 空间不足，需 1.0 TB，请清理后重试"},
      {(kGiB << 10) + 1, L"C: 空间不足，需 1.1 TB，请清理后重试"},
      {kGiB << 20, L"C: 空间不足，需 1.0 PB，请清理后重试"},
      {kGiB << 30, L"C: 空间不足，需 1.0 EB，请清理后重试"},
      {std::numeric_limits<uint64_t>::max(), L"C: 空间不足，需 16.0 EB，请清理后重试"},
      {0, L"磁盘空间不足，请清理C:后重试"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::WideToUtf8(LowSpaceText(L"C:", c.bytes)), platform::WideToUtf8(c.text)) << c.bytes;
  }
}

// The message is drawn on the installing card's status label, one line of a
// fixed width: with every drive letter and the widest figures of each unit
// it must fit whole, as this platform's painter measures it, or its end (the
// instruction) is cut off.
TEST_F(HeadlessTest, LowSpaceTextFitsTheStatusLabel) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  w.FindControl("main_logo_card")->SetVisible(false);
  w.FindControl("install_start_card")->SetVisible(false);
  w.FindControl("installing_card")->SetVisible(true);
  Control* label = w.FindControl("installing_precent_label");
  ASSERT_NE(label, nullptr);
  const int room = label->rect().width() - label->text_padding().left - label->text_padding().right;
  ASSERT_EQ(room, 300);

  const uint64_t figures[] = {0, 1, (kGiB << 10) - 1, (kGiB << 20) - 1, (kGiB << 30) - 1,
                              std::numeric_limits<uint64_t>::max()};
  int widest = 0;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    for (uint64_t bytes : figures) {
      label->SetText(LowSpaceText(std::wstring{letter, L':'}, bytes));
      const int width = TextWidth(*label, w.skin().fonts);
      widest = std::max(widest, width);
      EXPECT_LE(width, room) << platform::WideToUtf8(label->text());
    }
  }
  // The measure is of real text: a CJK line of this length is wide.
  EXPECT_GT(widest, 200);
  std::cout << "widest low-space message: " << widest << " of " << room << " px\n";
}

}  // namespace
}  // namespace velmora::ui

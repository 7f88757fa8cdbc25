/*
 * Opens the box through ShowMessageBox and answers it from a script queued beforehand, because the
 * call blocks until the box closes. What the script sees is copied to locals and compared
 * afterwards with the returned result.
 */
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include "ui/headless_fixture.h"

namespace velmora::ui {
namespace {

using testing::HeadlessTest;

TEST_F(HeadlessTest, MessageBoxButtonsAndTheirResults) {
  struct Case {
    const wchar_t* confirm;
    const wchar_t* cancel;
    const char* press;  // nullptr: closed by the system
    bool confirm_shown, cancel_shown;
    // 90 is the usual place; only a box without a cancel button moves confirm to 210. A lone
    // cancel button leaves it unchanged.
    int confirm_padding_left;
    int want;
  } cases[] = {
      {L"退出", L"取消", "confirm_btn", true, true, 90, 1},
      {L"退出", L"取消", "cancel_btn", true, true, 90, -1},
      {L"退出", L"取消", "close_btn", true, true, 90, 0},
      {L"退出", L"取消", nullptr, true, true, 90, 0},
      {L"确定", L"", "confirm_btn", true, false, 210, 1},
      {L"", L"取消", "cancel_btn", false, true, 90, -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.press ? c.press : "system close");
    // These point into the box and are used only inside the script, as the controls are gone once
    // ShowMessageBox returns.
    Control *confirm = nullptr, *cancel = nullptr;
    std::wstring confirm_text;
    host_->Script([&] {
      WindowBase* box = host_->TopWindow();
      EXPECT_EQ(box->ClassName(), "velmora_install_messagebox");
      EXPECT_EQ(box->client_size(), (Size{464, 220}));
      confirm = box->FindControl("confirm_btn");
      cancel = box->FindControl("cancel_btn");
      EXPECT_EQ(confirm->IsShown(), c.confirm_shown);
      EXPECT_EQ(cancel->IsShown(), c.cancel_shown);
      EXPECT_EQ(confirm->padding().left, c.confirm_padding_left);
      confirm_text = confirm->text();
      if (c.press) EXPECT_TRUE(box->ClickByName(c.press));
      else box->OnSystemClose();
    });
    EXPECT_EQ(ShowMessageBox(nullptr, L"标题", L"内容", c.confirm, c.cancel), c.want);
    // An empty text hides the button without replacing its old caption, so there is nothing to
    // compare then.
    if (c.confirm_shown) {
      EXPECT_EQ(confirm_text, c.confirm);
    }
  }
}

TEST_F(HeadlessTest, AConfirmOnlyBoxPutsTheButtonWhereCancelStands) {
  // Two boxes are measured, one with both buttons and one with confirm alone, and the whole
  // rectangles must match, size included.
  Rect cancel_place, lone_confirm;
  host_->Script([&] {
    cancel_place = host_->TopWindow()->FindControl("cancel_btn")->rect();
    host_->TopWindow()->ClickByName("close_btn");
  });
  ShowMessageBox(nullptr, L"t", L"c", L"确定", L"取消");
  host_->Script([&] {
    lone_confirm = host_->TopWindow()->FindControl("confirm_btn")->rect();
    host_->TopWindow()->ClickByName("close_btn");
  });
  ShowMessageBox(nullptr, L"t", L"c", L"确定", L"");
  EXPECT_EQ(lone_confirm, cancel_place);
}

}  // namespace
}  // namespace velmora::ui

/*
 * Checks the toolkit without a real display: colour and skin parsing, layout, pointer and key
 * input, timers, modal loops and path shortening. The window tests open probe windows on the
 * headless backend, drive them through the window's own input calls, and compare the strings
 * gathered in `seen`, such as "click:close_btn:0". Timers and posted work run when the test fires
 * or pumps them through host_, or inside ShowModal, where scripted steps take the user's place.
 * Those steps must therefore be queued before ShowModal is called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/headless_fixture.h"
#include "platform/front_request.h"
#include "platform/text.h"
#include "ui/toolkit/compact_path.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/probe_window.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {
namespace {

using testing::HeadlessTest;
using testing::ProbeWindow;

// Six digits mean an opaque colour, so "#0080ff" gains the alpha FF, while the seven digits of
// "#ff0080f" fit neither length and are refused.
TEST(SkinLoader, ParsesColorsInTheSkinsNotations) {
  struct Case {
    const char* text;
    std::optional<uint32_t> want;
  } cases[] = {{"#ffA9A9A9", 0xFFA9A9A9}, {"ff4d4d4d", 0xFF4D4D4D}, {"0xff262626", 0xFF262626},
               {"#0080ff", 0xFF0080FF},   {"#ff0080f", std::nullopt}, {"red", std::nullopt},
               {"", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(ParseColor(c.text), c.want) << c.text;
}

// The first skin never closes its elements; the second is well formed but has no root control. The
// archive is cut off just after the start of a zip header, and a failed Load must leave no entries
// behind.
TEST(SkinLoader, RejectsBrokenInput) {
  EXPECT_FALSE(LoadSkin("<Window size=\"1,1\"><VerticalLayout>"));
  EXPECT_FALSE(LoadSkin("<Window size=\"1,1\"/>"));
  ResourceZip zip;
  const uint8_t junk[] = {'P', 'K', 3, 4, 0, 0};
  EXPECT_FALSE(zip.Load(junk));
  EXPECT_EQ(zip.size(), 0u);
}

TEST_F(HeadlessTest, LaysOutByPaddingsSizesAndFloats) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  EXPECT_EQ(w.client_size(), (Size{664, 480}));
  EXPECT_EQ(w.skin().caption_height, 48);
  // The button is 148 wide and centred: 258 pixels remain on its left and 664 - 406 = 258 on its
  // right.
  EXPECT_EQ(w.skin().max_size, (Size{664, 596}));
  // header 32, logo card 68 + 160, start card 24: the button sits at y 284.
  EXPECT_EQ(w.FindControl("install_btn")->rect(), (Rect{258, 284, 406, 326}));
  EXPECT_EQ(w.FindControl("close_btn")->rect(), (Rect{634, 16, 650, 32}));
  // Hidden cards take no room; showing one moves the others.
  w.FindControl("main_logo_card")->SetVisible(false);
  w.FindControl("carousel_card_0")->SetVisible(true);
  w.FindControl("carousel_card_1")->SetVisible(true);
  EXPECT_EQ(w.FindControl("carousel_label")->rect(), (Rect{101, 102, 586, 312}));
  EXPECT_EQ(w.FindControl("carousel_0_btn")->rect(), (Rect{305, 323, 317, 335}));
  // Three buttons further on: 305 + 3 * 13 = 344, so 12-pixel buttons stand one pixel apart.
  EXPECT_EQ(w.FindControl("carousel_3_btn")->rect().left, 344);
  // The browse button floats over the right end of the path box.
  w.ResizeClient(664, 580);
  // The window has grown from 480 to 580 high, still under the skin's maximum of 596. Rectangles
  // are read after the card is shown, since showing it moves things.
  w.FindControl("custom_install_card")->SetVisible(true);
  Rect edit = w.FindControl("install_path_edit")->rect();
  EXPECT_EQ(edit.left, 24);
  EXPECT_EQ(w.FindControl("browse_btn")->rect(), (Rect{563, edit.top + 2, 635, edit.top + 30}));
  // The point lies inside the browse button's 563 to 635, so the hit test must prefer the floating
  // control to the box it covers.
  EXPECT_EQ(HitTest(*w.root(), 600, edit.top + 10), w.FindControl("browse_btn"));
}

TEST_F(HeadlessTest, ClickReachesTheWindowBeforeTheOptionToggles) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  Control* opt = w.FindControl("authorize_option", ControlKind::kOption);
  ASSERT_NE(opt, nullptr);
  // A lookup with a kind must match both name and kind; the right name with the wrong kind finds
  // nothing.
  EXPECT_EQ(w.FindControl("authorize_option", ControlKind::kButton), nullptr);
  Rect r = opt->rect();
  w.MouseMove(r.left + 2, r.top + 2);
  EXPECT_TRUE(opt->hot());
  // MouseDown returns true only when the press should start dragging the window, so a press on a
  // control gives false.
  EXPECT_FALSE(w.MouseDown(r.left + 2, r.top + 2));
  EXPECT_TRUE(opt->pushed());
  w.MouseUp(r.left + 2, r.top + 2);
  // The window hears of the click while the box still has its old state, and the toggle follows. A
  // handler that reads selected() during the click sees the value from before it.
  EXPECT_FALSE(w.selected_at_click);
  EXPECT_TRUE(opt->selected());
  EXPECT_EQ(opt->CurrentImage(), "img/select_opt.png");
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0], "click:authorize_option:0");
  // A release away from the pressed control is no click; a disabled button takes none.
  w.MouseDown(r.left + 2, r.top + 2);
  w.MouseUp(5, 470);
  Control* install = w.FindControl("install_btn");
  w.MouseDown(install->rect().left + 5, install->rect().top + 5);
  w.MouseUp(install->rect().left + 5, install->rect().top + 5);
  EXPECT_FALSE(w.ClickByName("install_btn"));
  // Still the one click from the start: neither the stray release nor the three tries on the
  // disabled button added another.
  EXPECT_EQ(w.seen.size(), 1u);
  // The caption area starts a drag; a control in it does not.
  EXPECT_TRUE(w.MouseDown(300, 10));
  // Both points lie above the caption height of 48, but (640, 20) is inside close_btn, which spans
  // 634 to 650 and 16 to 32.
  EXPECT_FALSE(w.MouseDown(640, 20));
}

TEST_F(HeadlessTest, TimersBelongToTheirControlAndId) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  Control* card = w.FindControl("installing_card");
  w.SetTimer(card, 1, 5000);
  ASSERT_NE(host_->FindTimer(card, 1), nullptr);
  EXPECT_EQ(host_->FindTimer(card, 1)->period_ms, 5000);
  // Id 2 was never set on this card, so nothing fires, although the same control has a timer with
  // id 1.
  EXPECT_FALSE(host_->FireTimer(card, 2));
  EXPECT_TRUE(host_->FireTimer(card, 1));
  EXPECT_EQ(w.seen, (std::vector<std::string>{"timer:installing_card:1"}));
  w.KillTimer(card, 1);
  EXPECT_FALSE(host_->FireTimer(card, 1));
}

// The poll is the toolkit's own: the window never sees it as a timer, a
// batch of requests brings it forward once, its dialogs do not poll, and a
// closed window stays hidden.
TEST_F(HeadlessTest, AWindowWithoutOwnerComesForwardWhenAnotherCopyAsks) {
  // The toolkit watches a channel whose files live in the test's folder.
  struct Watch {
    // The variable must be changed before Open so that the channel is made in the test's folder.
    // The second copy opens the same name later, while the change is still in force, and so
    // reaches the same channel.
    explicit Watch(const std::filesystem::path& runtime) {
      if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved = old;
      velmora::testing::SetEnv("XDG_RUNTIME_DIR", runtime.string());
      Toolkit::Get().SetFrontRequest(platform::FrontRequest::Open("front"));
    }
    // The watch object is declared before the windows and thus destroyed after them, so the
    // request is taken away only once they are gone.
    ~Watch() {
      Toolkit::Get().SetFrontRequest(nullptr);
      velmora::testing::SetEnv("XDG_RUNTIME_DIR", saved);
    }
    std::string saved;
  } watch(prefix_.path());
  ASSERT_TRUE(Toolkit::Get().watches_front_requests());
  auto other_copy = platform::FrontRequest::Open("front");
  ASSERT_TRUE(other_copy);

  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  ProbeWindow box("velmor_install_messagebox.xml");
  ASSERT_TRUE(box.Create(&w, "box"));
  EXPECT_EQ(host_->FindTimer(box.root(), WindowBase::kFrontRequestTimer), nullptr);
  // True means the root has the poll timer and it was fired; it does not say that a request was
  // found.
  const auto poll = [&] { return host_->FireTimer(w.root(), WindowBase::kFrontRequestTimer); };

  ASSERT_TRUE(poll());
  EXPECT_TRUE(host_->presented().empty()) << "nothing asked yet";
  w.Minimize();
  // Two requests before one poll form a single batch: the first poll presents the window and
  // restores it from minimised, the second finds nothing left, so "probe" is listed once.
  other_copy->Raise();
  other_copy->Raise();
  ASSERT_TRUE(poll());
  ASSERT_TRUE(poll());
  EXPECT_EQ(host_->presented(), std::vector<std::string>{"probe"});
  EXPECT_FALSE(w.minimized());
  EXPECT_TRUE(w.seen.empty());

  w.Close(0);
  other_copy->Raise();
  // The timer still fires after Close, so it is the closed state that must keep the window from
  // being presented; the count stays at 1.
  ASSERT_TRUE(poll());
  EXPECT_EQ(host_->presented().size(), 1u);
}

TEST_F(HeadlessTest, ModalLoopsNestAndReturnTheCloseValue) {
  ProbeWindow outer("velmor_install_ui.xml");
  ASSERT_TRUE(outer.Create(nullptr, "outer"));
  // 99 is a value no Close here passes, so a result that was never assigned shows up.
  int inner_result = 99;
  bool posted_ran_inside = false;
  // Runs inside outer's loop. It opens the inner dialog and blocks in a second loop until
  // cancel_btn closes that with -1; only then is outer closed with 7, so the loops end in the
  // reverse order of their start.
  host_->Script([&] {
    ProbeWindow inner("velmor_install_messagebox.xml");
    ASSERT_TRUE(inner.Create(&outer, "inner"));
    EXPECT_EQ(host_->TopWindow(), &inner);
    // Work posted for the owner runs while the inner loop waits.
    outer.PostToUi([&] { posted_ran_inside = true; });
    inner.on_notify = [&](const Notification& n) {
      if (n.sender->name() == "cancel_btn") inner.Close(-1);
    };
    // Queued after the posted work and run by the inner loop, so it can check that the owner's
    // work has already been done before it clicks cancel.
    host_->Script([&] { EXPECT_TRUE(posted_ran_inside); inner.ClickByName("cancel_btn"); });
    inner_result = inner.ShowModal();
    outer.Close(7);
  });
  EXPECT_EQ(outer.ShowModal(), 7);
  EXPECT_EQ(inner_result, -1);
  EXPECT_TRUE(posted_ran_inside);
}

TEST_F(HeadlessTest, WorkFromOtherThreadsRunsOnTheLoopAndIsDroppedForGoneWindows) {
  auto w = std::make_unique<ProbeWindow>("velmor_install_ui.xml");
  ASSERT_TRUE(w->Create(nullptr, "probe"));
  std::thread::id ran_on;
  // The post may arrive before or after ShowModal starts waiting; either way the work must run on
  // the loop's thread, where it closes the window with 3.
  std::thread worker([&] { w->PostToUi([&] { ran_on = std::this_thread::get_id(); w->Close(3); }); });
  EXPECT_EQ(w->ShowModal(), 3);
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  bool ran = false;
  w->PostToUi([&] { ran = true; });
  // The window goes while its work is still queued. RunPosted must then drop that work rather than
  // call it for a window that no longer exists.
  w.reset();
  host_->RunPosted();
  EXPECT_FALSE(ran);
}

TEST_F(HeadlessTest, SystemCloseFollowsTheCloseButton) {
  struct Case {
    const char* skin;
    bool hide_close;
    bool want_click;
    bool want_closed;
  } cases[] = {
      {"velmor_install_ui.xml", false, true, false},                   // handler decides
      {"velmor_install_ui.xml", true, false, false},                   // hidden: nothing
      {"velmor_install_update_announcement.xml", false, false, true},  // none in the skin: 0
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.skin);
    // A fresh window for each row, so that clicks and closed state from the row before cannot
    // count.
    ProbeWindow w(c.skin);
    ASSERT_TRUE(w.Create(nullptr, "probe"));
    if (c.hide_close) w.FindControl("close_btn")->SetVisible(false);
    w.OnSystemClose();
    // With a visible close button the system's request becomes an ordinary click, and the window
    // stays open because this probe's handler does not close it.
    EXPECT_EQ(!w.seen.empty() && w.seen[0] == "click:close_btn:0", c.want_click);
    EXPECT_EQ(w.closed(), c.want_closed);
    if (c.want_closed) {
      // The window is already closed, so ShowModal returns the close value at once without a
      // scripted step to end it.
      EXPECT_EQ(w.ShowModal(), 0);
    }
  }
}

// The label that stands for the check box `option`.
Control* LabelFor(Control& root, const std::string& option) {
  // Depth first, a control before its children, so the first match in tree order wins; nullptr
  // when no label names the option.
  if (root.label_for() == option) return &root;
  for (auto& child : root.children()) {
    if (Control* found = LabelFor(*child, option)) return found;
  }
  return nullptr;
}

TEST_F(HeadlessTest, ClickingTheWordsBesideACheckBoxTicksIt) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  w.ResizeClient(664, 580);
  w.FindControl("custom_install_card")->SetVisible(true);
  struct Case {
    const char* option;
    const wchar_t* words;
  } cases[] = {{"authorize_option", L"阅读并同意"},
               {"start_menu_option", L"添加到快捷启动栏"},
               {"desktop_link_option", L"添加到桌面快捷方式"},
               {"auto_start_option", L"开机自启动"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.option);
    w.seen.clear();
    Control* label = LabelFor(*w.root(), c.option);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.words);
    Control* option = w.FindControl(c.option);
    // The starting state is read rather than assumed, since the boxes need not all start unticked;
    // each click must flip whatever was there.
    const bool before = option->selected();
    const Rect r = label->rect();
    w.MouseMove(r.left + 10, r.top + 5);
    EXPECT_TRUE(w.PointerOnClickable());
    w.MouseDown(r.left + 10, r.top + 5);
    w.MouseUp(r.left + 10, r.top + 5);
    // The click is reported under the box's name, not the label's, so a handler needs no case of
    // its own for the words.
    EXPECT_EQ(w.seen, (std::vector<std::string>{std::string("click:") + c.option + ":0"}));
    EXPECT_EQ(w.selected_at_click, before);
    EXPECT_EQ(option->selected(), !before);
  }
  // The words of a hidden box do nothing.
  w.seen.clear();
  w.FindControl("start_menu_option")->SetVisible(false);
  w.Click(LabelFor(*w.root(), "start_menu_option"));
  EXPECT_TRUE(w.seen.empty());
}

TEST_F(HeadlessTest, LinksShowAHandAndTheirHoverColour) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  w.FindControl("main_logo_card")->SetVisible(false);
  w.FindControl("installing_card")->SetVisible(true);
  for (const char* name : {"agreement_label", "policy_label", "expand_label", "feedback_label"}) {
    SCOPED_TRACE(name);
    Control* link = w.FindControl(name);
    // Read after the cards were switched, because hiding one and showing another moves the
    // controls.
    const Rect r = link->rect();
    w.MouseMove(r.left + 3, r.top + r.height() / 2);
    EXPECT_TRUE(w.PointerOnClickable());
    EXPECT_EQ(link->CurrentTextColor(), 0xFF0060C0u);
    // Leaving the link must undo both the hand and the hover colour, back from 0060C0 to 0080FF.
    w.MouseMove(5, 470);  // empty background
    EXPECT_FALSE(w.PointerOnClickable());
    EXPECT_EQ(link->CurrentTextColor(), 0xFF0080FFu);
  }
  // Plain words give no hand; a disabled button neither.
  w.MouseMove(5, 470);
  EXPECT_FALSE(w.PointerOnClickable());
  Control* install = w.FindControl("install_btn");
  w.MouseMove(install->rect().left + 5, install->rect().top + 5);
  EXPECT_FALSE(w.PointerOnClickable());
}

TEST_F(HeadlessTest, KeysPressTheDefaultOrCloseButtonAndMoveTheFocus) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "probe"));
  // Enter: nothing while the default button is disabled, then that button.
  EXPECT_FALSE(w.KeyPress(Key::kEnter));
  w.FindControl("install_btn")->SetEnabled(true);
  EXPECT_TRUE(w.KeyPress(Key::kEnter));
  EXPECT_TRUE(w.KeyPress(Key::kEscape));
  EXPECT_EQ(w.seen, (std::vector<std::string>{"click:install_btn:0", "click:close_btn:0"}));

  // Tab visits the shown, enabled buttons and boxes in order, the caption's
  // last, and wraps.
  const std::vector<std::string> order = {"install_btn",  "authorize_option", "agreement_label", "policy_label",
                                          "expand_btn",   "expand_label",     "mini_btn",        "close_btn"};
  // The first Tab starts from no focus and lands on install_btn. The second round proves the wrap,
  // as its first Tab leaves close_btn, the last in the chain.
  for (size_t round = 0; round < 2; ++round) {
    for (const std::string& name : order) {
      EXPECT_TRUE(w.KeyPress(Key::kTab));
      ASSERT_NE(w.focused_control(), nullptr);
      EXPECT_EQ(w.focused_control()->name(), name);
      EXPECT_TRUE(w.focused_control()->focused());
    }
  }
  EXPECT_TRUE(w.KeyPress(Key::kBackTab));
  EXPECT_EQ(w.focused_control()->name(), "mini_btn");
  EXPECT_FALSE(w.FindControl("close_btn")->focused());

  // Space presses the focused control; Enter presses a focused button
  // rather than the default one, and the default one when a box has it.
  w.seen.clear();
  // From mini_btn five steps back pass expand_label, expand_btn, policy_label and agreement_label
  // and end on authorize_option.
  for (int i = 0; i < 5; ++i) w.KeyPress(Key::kBackTab);  // to authorize_option
  ASSERT_EQ(w.focused_control()->name(), "authorize_option");
  EXPECT_TRUE(w.KeyPress(Key::kSpace));
  EXPECT_TRUE(w.FindControl("authorize_option")->selected());
  // The focus is on a check box, so Enter goes to the default button, install_btn, and leaves the
  // box alone.
  EXPECT_TRUE(w.KeyPress(Key::kEnter));
  w.KeyPress(Key::kTab);  // agreement_label
  // A link counts as a button here: Enter presses it and not the default one.
  EXPECT_TRUE(w.KeyPress(Key::kEnter));
  EXPECT_EQ(w.seen, (std::vector<std::string>{"click:authorize_option:0", "click:install_btn:0",
                                              "click:agreement_label:0"}));

  // Hidden controls leave the chain; without a close button Esc does nothing.
  w.FindControl("install_start_card")->SetVisible(false);
  w.FindControl("close_btn")->SetVisible(false);
  w.KeyPress(Key::kTab);
  EXPECT_EQ(w.focused_control()->name(), "mini_btn");
  EXPECT_TRUE(w.KeyPress(Key::kTab));
  EXPECT_EQ(w.focused_control()->name(), "mini_btn");
  w.seen.clear();
  EXPECT_FALSE(w.KeyPress(Key::kEscape));
  EXPECT_TRUE(w.seen.empty());
}

// The path has 46 characters. With room for 45 the folder after the root gives way to dots, which
// leaves 44. Room for 14 holds the root, dots and last folder exactly; at 12 the root goes too,
// and at 7 only the last four letters remain. The bare dots are the shortest result, returned even
// when there is room for nothing.
TEST(CompactPath, KeepsTheRootAndAsMuchOfTheEndAsFits) {
  const std::wstring path = L"D:\\Games\\Very Long Folder Name\\Halvorn\\Velmora";
  struct Case {
    size_t room;
    std::wstring want;
  } cases[] = {
      {100, path},
      {path.size(), path},
      {path.size() - 1, L"D:\\...\\Very Long Folder Name\\Halvorn\\Velmora"},
      {25, L"D:\\...\\Halvorn\\Velmora"},
      {14, L"D:\\...\\Velmora"},
      {12, L"...\\Velmora"},
      {7, L"...mora"},
      {3, L"..."},
      {0, L"..."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.room);
    // The caller decides what fits. Counting characters here keeps the expected results
    // independent of any font.
    EXPECT_EQ(CompactPath(path, [&](const std::wstring& s) { return s.size() <= c.room; }), c.want);
  }
}

}  // namespace
}  // namespace velmora::ui

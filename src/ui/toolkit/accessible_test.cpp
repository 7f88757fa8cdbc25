/*
 * Checks what a screen reader would be told by turning nodes into one-line strings and comparing
 * them with expected lists. The card and dialog cases load a skin into a ProbeWindow, set its
 * controls by hand and read the result; one case runs the InstallSilent popup through scripted
 * callbacks instead. Others cover the queued default action, the differences between successive
 * looks and the progress percentage. Because the lists are compared whole and in order, adding,
 * removing or moving a described control in a skin changes the lines expected here.
 */
#include "ui/toolkit/accessible.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/text.h"
#include "ui/headless_fixture.h"
#include "ui/install_silent.h"
#include "ui/window_fixture.h"
#include "ui/toolkit/probe_window.h"

namespace velmora::ui {
namespace {

using testing::HeadlessTest;
using testing::ProbeWindow;
using testing::WindowTest;

// One node as a line: role "name" [states] = value -> action.
std::string Line(const AccessibleNode& n) {
  // Empty parts are left out, so a static text ends after its name. Names go through WideToUtf8
  // because the expected strings are narrow.
  std::string out = std::string(RoleName(n.role)) + " \"" + platform::WideToUtf8(n.name) + "\"";
  if (n.states) out += " [" + StateNames(n.states) + "]";
  if (!n.value.empty()) out += " = " + platform::WideToUtf8(n.value);
  if (n.action != AccessibleAction::kNone) out += " -> " + std::string(ActionName(n.action));
  return out;
}

std::vector<std::string> Lines(const WindowBase& w) {
  std::vector<std::string> out;
  for (const AccessibleNode& n : AccessibleChildren(w)) out.push_back(Line(n));
  return out;
}

// SetVisible follows the lookup directly, so the names must exist in the window's skin.
void Show(WindowBase& w, std::initializer_list<const char*> names, bool on) {
  for (const char* n : names) w.FindControl(n)->SetVisible(on);
}

// The main window's cards as the installer shows them (the probe window has
// the skin without the installer's logic, so each case sets what it sets).
struct CardCase {
  const char* card;
  std::function<void(WindowBase&)> show;
  std::vector<std::string> want;
};

TEST_F(HeadlessTest, EachCardOfTheMainWindowReadsAsItsControls) {
  const std::string mini = "button \"最小化\" [focusable] -> press";
  const std::string close = "button \"关闭\" [focusable] -> press";
  const CardCase cases[] = {
      {"start",
       [](WindowBase&) {},
       {mini, close, "button \"立即安装\" [disabled default] -> press",
        "check box \"阅读并同意\" [focusable] -> toggle", "link \"用户协议\" [focusable] -> jump",
        "link \"隐私条款\" [focusable] -> jump", "button \"自定义安装\" [focusable] -> press",
        "link \"自定义安装\" [focusable] -> jump"}},
      {"custom",
       [](WindowBase& w) {
         // The start card stays shown together with the custom one, so the expected list is the
         // start card's lines followed by the custom card's own.
         w.ResizeClient(664, 580);
         w.FindControl("install_start_card")->SetVisible(true);
         // Ticked and enabled separately, since no installer logic links the two here: the install
         // button changes from [disabled default] to [focusable default].
         w.FindControl("authorize_option")->SetSelected(true);
         w.FindControl("install_btn")->SetEnabled(true);
         w.FindControl("install_path_edit")->SetText(L"C:\\Program Files\\Velmora");
         // This box alone is cleared, so its line lacks "checked" while the other two boxes of the
         // card keep the state the skin gives them.
         w.FindControl("desktop_link_option")->SetSelected(false);
         Show(w, {"custom_install_card"}, true);
       },
       {mini, close, "button \"立即安装\" [focusable default] -> press",
        "check box \"阅读并同意\" [focusable checked] -> toggle", "link \"用户协议\" [focusable] -> jump",
        "link \"隐私条款\" [focusable] -> jump", "button \"自定义安装\" [focusable] -> press",
        "link \"自定义安装\" [focusable] -> jump", "static text \"安装位置：\"",
        "edit \"安装位置\" [disabled read-only] = C:\\Program Files\\Velmora", "button \"浏览\" [focusable] -> press",
        "check box \"添加到快捷启动栏\" [focusable checked] -> toggle",
        "check box \"添加到桌面快捷方式\" [focusable] -> toggle",
        "check box \"开机自启动\" [focusable checked] -> toggle"}},
      {"installing",
       [](WindowBase& w) {
         Show(w, {"main_logo_card", "install_start_card"}, false);
         Show(w, {"carousel_card_0", "carousel_card_1", "installing_card"}, true);
         w.FindControl("installing_precent_label")->SetText(L"42.00% 正在下载，请稍候...");
         w.FindControl("installing_progress")->SetValue(42);
       },
       {mini, close, "button \"第1张图片\" [focusable] -> press", "button \"第2张图片\" [focusable] -> press",
        "button \"第3张图片\" [focusable] -> press", "button \"第4张图片\" [focusable] -> press",
        "static text \"42.00% 正在下载，请稍候...\"", "button \"问题反馈\" [focusable] -> press",
        "link \"问题反馈\" [focusable] -> jump", "progress bar \"安装进度\" = 42%"}},
      {"failure",
       [](WindowBase& w) {
         // The carousel cards are not shown in this case, so the four picture buttons are missing
         // from the list.
         Show(w, {"main_logo_card", "install_start_card"}, false);
         Show(w, {"installing_card"}, true);
         w.FindControl("installing_precent_label")->SetText(L"网络异常，请检查网络后重试");
         w.FindControl("installing_progress")->SetValue(7);
       },
       {mini, close, "static text \"网络异常，请检查网络后重试\"", "button \"问题反馈\" [focusable] -> press",
        "link \"问题反馈\" [focusable] -> jump", "progress bar \"安装进度\" = 7%"}},
      {"complete",
       [](WindowBase& w) {
         Show(w, {"install_start_card"}, false);
         Show(w, {"install_complete_card"}, true);
       },
       {mini, close, "button \"安装完成\" [focusable default] -> press"}},
  };
  for (const CardCase& c : cases) {
    // A new window for each case, so the changes one makes cannot reach the next.
    ProbeWindow w("velmor_install_ui.xml");
    ASSERT_TRUE(w.Create(nullptr, "velmora_install"));
    c.show(w);
    EXPECT_EQ(Lines(w), c.want) << c.card;
    const AccessibleNode window = DescribeWindow(w);
    EXPECT_EQ(Line(window), "window \"HalvornOrvistore 安装程序\"") << c.card;
  }
}

TEST_F(HeadlessTest, DialogsAreNamedByTheirTitleOrTheSkin) {
  ProbeWindow box("velmor_install_messagebox.xml");
  ASSERT_TRUE(box.Create(nullptr, "velmora_install_messagebox"));
  // Without a title the skin gives none: the window's own title stands in.
  EXPECT_EQ(platform::WideToUtf8(DescribeWindow(box).name), "velmora_install_messagebox");
  // title_label then serves twice: as the window's name and as a static text among its children.
  box.FindControl("title_label")->SetText(L"确定要退出安装吗？");
  box.FindControl("content_label")->SetText(L"退出后将无法完成安装");
  box.FindControl("confirm_btn")->SetText(L"继续安装");
  box.FindControl("cancel_btn")->SetText(L"退出");
  EXPECT_EQ(Line(DescribeWindow(box)), "window \"确定要退出安装吗？\"");
  EXPECT_EQ(Lines(box), (std::vector<std::string>{
                            "button \"关闭\" [focusable] -> press", "static text \"确定要退出安装吗？\"",
                            "static text \"退出后将无法完成安装\"", "button \"问题反馈\" [focusable] -> press",
                            "link \"问题反馈\" [focusable] -> jump", "button \"继续安装\" [focusable default] -> press",
                            "button \"退出\" [focusable] -> press"}));

  ProbeWindow announcement("velmor_install_update_announcement.xml");
  ASSERT_TRUE(announcement.Create(nullptr, "velmor_install_update_announcement"));
  announcement.FindControl("update_btn")->SetText(L"立即更新");
  // Create was given a title of its own, yet the name read comes from the skin, which
  // DescribeWindow tries first.
  EXPECT_EQ(Line(DescribeWindow(announcement)), "window \"更新公告\"");
  EXPECT_EQ(Lines(announcement), (std::vector<std::string>{"button \"立即更新\" [focusable default] -> press"}));
}

// The popup as the installer runs it: the announcement, answered through its
// button's default action as a screen reader would, then the main window on the
// installing card without a way out until the install ends.
TEST_F(WindowTest, ThePopupReadsAsItsControlsAndItsButtonWorksThroughItsAction) {
  testing::HeldEngine<InstallSilent> popup;
  // Filled inside the callbacks and checked after Begin() returns, so each window is read at the
  // moment it is up.
  std::vector<std::string> announcement_lines, installing_lines, complete_lines;
  std::string announcement_name, popup_name;
  bool queued = false;
  host_->Script([&] {
    WindowBase& a = *host_->TopWindow();
    announcement_name = Line(DescribeWindow(a));
    announcement_lines = Lines(a);
    queued = RequestDefaultAction(a, *a.FindControl("update_btn"));
  });
  popup.on_run = [&] {
    popup_name = Line(DescribeWindow(popup));
    // Read before the completion notice, so this is the state during the install: the close button
    // is absent. It is back in complete_lines.
    installing_lines = Lines(popup);
    // Set ahead of the notice: error_code is process-wide state and might still hold an earlier
    // value.
    GlobalConfig::Get().error_code = 0;
    popup.OnInstallNotify({{"state", "complete"}});
    host_->Script([&] {
      complete_lines = Lines(popup);
      popup.Close(1);
    });
  };
  popup.Begin();
  EXPECT_EQ(announcement_name, "window \"更新公告\"");
  EXPECT_EQ(announcement_lines, (std::vector<std::string>{"button \"立即更新\" [focusable default] -> press"}));
  // queued starts as false, so this also fails when the scripted step never ran.
  EXPECT_TRUE(queued);
  EXPECT_EQ(popup.engines_started, 1);  // the action did what a click does
  EXPECT_EQ(popup_name, "window \"HalvornOrvistore 安装程序\"");
  const std::string mini = "button \"最小化\" [focusable] -> press";
  EXPECT_EQ(installing_lines,
            (std::vector<std::string>{mini, "button \"第1张图片\" [focusable] -> press",
                                      "button \"第2张图片\" [focusable] -> press", "button \"第3张图片\" [focusable] -> press",
                                      "button \"第4张图片\" [focusable] -> press", "static text \"0.00% 正在下载，请稍候...\"",
                                      "button \"问题反馈\" [focusable] -> press", "link \"问题反馈\" [focusable] -> jump",
                                      "progress bar \"安装进度\" = 0%"}));
  EXPECT_EQ(complete_lines, (std::vector<std::string>{mini, "button \"关闭\" [focusable] -> press",
                                                      "button \"安装完成\" [focusable default] -> press"}));
}

// Every control a user can act on has a name in every skin, pictures included.
TEST_F(HeadlessTest, EveryActionableControlOfEverySkinHasAName) {
  for (const char* skin : testing::kSkins) {
    ProbeWindow w(skin);
    ASSERT_TRUE(w.Create(nullptr, "probe"));
    // Walks the tree itself rather than using AccessibleChildren, because DescribeControl also
    // describes hidden controls; cards not shown at the start are checked too. std::function lets
    // the lambda call itself by name.
    std::function<void(Control&)> visit = [&](Control& c) {
      if (auto node = DescribeControl(w, c); node && node->action != AccessibleAction::kNone) {
        // Buttons whose text the program sets at run time are named then.
        const std::string n = c.name();
        const bool named_at_run_time = n == "confirm_btn" || n == "cancel_btn" || n == "update_btn";
        EXPECT_TRUE(!node->name.empty() || named_at_run_time) << skin << ": " << c.name();
      }
      for (auto& child : c.children()) visit(*child);
    };
    visit(*w.root());
  }
}

TEST_F(HeadlessTest, TheDefaultActionClicksLaterAndOnlyWhatCanBeClicked) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "velmora_install"));
  Control* terms = w.FindControl("authorize_option");
  // Queued, not run: the assistive technology gets its answer first.
  ASSERT_TRUE(RequestDefaultAction(w, *terms));
  EXPECT_FALSE(terms->selected());
  // Runs the queued work, where the second check passes and the click toggles the box.
  host_->RunPosted();
  EXPECT_TRUE(terms->selected());
  EXPECT_EQ(w.seen, (std::vector<std::string>{"click:authorize_option:0"}));

  // Disabled by the skin, inside the hidden custom card, and two without an action.
  for (const char* name : {"install_btn", "browse_btn", "installing_precent_label", "installing_progress"}) {
    EXPECT_FALSE(RequestDefaultAction(w, *w.FindControl(name))) << name;
  }

  // Hidden between the request and the click: nothing happens.
  Control* policy = w.FindControl("policy_label");
  ASSERT_TRUE(RequestDefaultAction(w, *policy));
  // Hiding the card is enough: IsShown() takes the parents into account, so the repeated check in
  // the posted work fails and no click is recorded.
  w.FindControl("install_start_card")->SetVisible(false);
  host_->RunPosted();
  EXPECT_EQ(w.seen.size(), 1u);
}

TEST_F(HeadlessTest, ChangesBetweenTwoLooksAreTheEventsToRaise) {
  ProbeWindow w("velmor_install_ui.xml");
  ASSERT_TRUE(w.Create(nullptr, "velmora_install"));
  const Control* terms = w.FindControl("authorize_option");
  const Control* install = w.FindControl("install_btn");
  const Control* progress = w.FindControl("installing_progress");

  auto look = AccessibleChildren(w);
  // Applies a change, compares the new look with the stored one and keeps the new one for the next
  // step. Each step therefore sees only its own change, and the order of the steps matters. The
  // diff is taken before the move, which gives up the contents of now.
  auto step = [&](const std::function<void()>& change) {
    change();
    auto now = AccessibleChildren(w);
    auto diff = DiffAccessible(look, now);
    look = std::move(now);
    return diff;
  };
  auto is = [](const AccessibleChange& c, AccessibleChange::Kind kind, const Control* control) {
    return c.kind == kind && c.control == control;
  };

  EXPECT_TRUE(step([] {}).empty());

  // Tab: the focus moves, nothing else is said.
  auto d = step([&] { w.KeyPress(Key::kTab); });
  // A control that loses the focus adds nothing to the list; only the gain is reported.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, AccessibleChange::kFocus);
  EXPECT_EQ(d[0].control, w.focused_control());

  // Ticking the box and enabling the install button: two state changes.
  d = step([&] {
    w.ClickByName("authorize_option");
    w.FindControl("install_btn")->SetEnabled(true);
  });
  // Changes of one kind follow skin order, not the order of the calls: the install button comes
  // before the box in the window.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(is(d[0], AccessibleChange::kState, install));
  // Disabled went off and focusable went on: 8 xor 2 = 10, both bits.
  EXPECT_EQ(d[0].changed, uint32_t{kAccDisabled | kAccFocusable});
  EXPECT_TRUE(is(d[1], AccessibleChange::kState, terms));
  EXPECT_EQ(d[1].changed, uint32_t{kAccChecked});

  // The installing card replaces the start card: removals (last first, with
  // the index they had), then additions with their new index.
  d = step([&] {
    Show(w, {"main_logo_card", "install_start_card"}, false);
    Show(w, {"installing_card"}, true);
  });
  ASSERT_FALSE(d.empty());
  // Larger than any index here, so the first removal passes the check; from then on each index
  // must be lower than the one before.
  int last_removed = 1 << 30;
  size_t removed = 0, added = 0;
  for (const AccessibleChange& c : d) {
    if (c.kind == AccessibleChange::kRemoved) {
      EXPECT_LT(c.index, last_removed);
      last_removed = c.index;
      ++removed;
    } else if (c.kind == AccessibleChange::kAdded) {
      // look already holds the new list, so an added index can be used on it directly. A removed
      // index belongs to the list it replaced.
      EXPECT_EQ(look[c.index].control, c.control);
      ++added;
    }
  }
  EXPECT_EQ(removed, 6u);  // the start card: button, box, two links, arrow, link
  EXPECT_EQ(added, 4u);    // text, feedback icon and link, progress bar
  // No other kind may appear: the minimise and close buttons are in both looks and have not
  // changed.
  EXPECT_EQ(d.size(), removed + added);

  // Progress and its text: a value change and a name change.
  d = step([&] {
    w.FindControl("installing_progress")->SetValue(55);
    w.FindControl("installing_precent_label")->SetText(L"55.00% 正在下载，请稍候...");
  });
  // Names are raised before values, although the bar was changed first.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(is(d[0], AccessibleChange::kName, w.FindControl("installing_precent_label")));
  EXPECT_TRUE(is(d[1], AccessibleChange::kValue, progress));
  EXPECT_EQ(look[d[1].index].value, L"55%");
}

TEST(Accessible, ProgressPercentFollowsTheRange) {
  // Worked through: 15 in 10..20 is (15 - 10) * 100 / 10 = 50, and 5..5 has no width and gives 0%.
  // DescribeControl does not clamp, so 150 in 0..100 can read as 100% only when the control itself
  // holds its value within the range.
  struct Case {
    int min, max, value;
    const wchar_t* want;
  } cases[] = {{0, 100, 0, L"0%"}, {0, 100, 100, L"100%"}, {0, 200, 50, L"25%"},
               {10, 20, 15, L"50%"}, {5, 5, 5, L"0%"},     {0, 100, 150, L"100%"}};
  for (const Case& c : cases) {
    Control bar(ControlKind::kProgress);
    bar.SetRange(c.min, c.max);
    bar.SetValue(c.value);
    ProbeWindow none("velmor_install_ui.xml");  // not created: no root, no labels
    auto node = DescribeControl(none, bar);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->value, c.want) << c.min << ".." << c.max << " at " << c.value;
  }
}

}  // namespace
}  // namespace velmora::ui

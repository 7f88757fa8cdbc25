/*
 * Drives the main installer window from outside: tests click controls by name, hand it engine
 * documents with Deliver and fire its timers, then read control state and the shared GlobalConfig.
 * The usual path is Open, tick authorize_option, click install_btn, which raises engines_started
 * and puts card_state at 2. That field links the tests: 0 is the start card, 1 the same card
 * expanded, 2 installing (also after a failure) and 3 complete. GlobalConfig outlives each window,
 * so loops that build a window per case call ResetConfig first.
 */
#include "ui/install_main_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "ui/message_box.h"
#include "ui/window_fixture.h"

namespace velmora::ui {
namespace {

using testing::C;
using testing::TestMainWnd;
using testing::WindowTest;

TEST_F(WindowTest, TermsBoxEnablesAndDisablesTheInstallButton) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  Control& btn = C(w, "install_btn");
  // Checks the look and the configuration together, since ticking the box must change both.
  // SCOPED_TRACE names the state, as three calls share these lines.
  auto expect_look = [&](bool enabled) {
    SCOPED_TRACE(enabled);
    EXPECT_EQ(btn.enabled(), enabled);
    const char* normal = enabled ? "img/main_btn_normal.png" : "img/main_btn_disable.png";
    const char* hot = enabled ? "img/main_btn_hover.png" : "img/main_btn_disable.png";
    EXPECT_EQ(btn.images().normal, normal);
    EXPECT_EQ(btn.images().hot, hot);
    // The pushed picture equals the hot one in both states, so it is compared with the same name.
    EXPECT_EQ(btn.images().pushed, hot);
    // Colours put alpha first: opaque white when enabled, opaque grey (A9 in each channel) when
    // disabled.
    EXPECT_EQ(btn.text_color(), enabled ? 0xFFFFFFFFu : 0xFFA9A9A9u);
    EXPECT_EQ(GlobalConfig::Get().agreed_to_terms, enabled);
  };
  expect_look(false);
  // A click on the disabled button is refused and reported as false; the engine count of 0 at the
  // end confirms that nothing started.
  EXPECT_FALSE(w.ClickByName("install_btn"));
  ASSERT_TRUE(w.ClickByName("authorize_option"));
  expect_look(true);
  ASSERT_TRUE(w.ClickByName("authorize_option"));
  expect_look(false);
  EXPECT_EQ(w.engines_started, 0);
}

TEST_F(WindowTest, AppModeUsesTheAppHeaderAndButtons) {
  // Both fields are filled before Open, because the header and its label are checked straight
  // after the window is built, with no later refresh.
  GlobalConfig::Get().app_id = "com.example.app";
  GlobalConfig::Get().display_name = "Example";
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  EXPECT_FALSE(C(w, "main_logo_card").visible());
  EXPECT_TRUE(C(w, "app_logo_card").visible());
  EXPECT_EQ(C(w, "app_install_name_label").text(), L"Example");
  EXPECT_EQ(C(w, "app_install_tips_label").text(), L"安装HalvornOrvistore，在电脑端使用Example");
  // Until the terms are agreed the button wears its disabled picture, so the box is ticked before
  // the app-mode picture is read.
  w.ClickByName("authorize_option");
  EXPECT_EQ(C(w, "install_btn").images().normal, "img/main_app_btn_normal.png");
  EXPECT_EQ(C(w, "install_btn").text_padding(), (Padding{25, 0, 0, 0}));
}

TEST_F(WindowTest, ExpandCollapseAndInstallFromTheExpandedCard) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  auto expect_expanded = [&](bool expanded) {
    SCOPED_TRACE(expanded);
    // Only the height changes, by 100 pixels; the width stays at 664.
    EXPECT_EQ(w.client_size(), expanded ? (Size{664, 580}) : (Size{664, 480}));
    EXPECT_EQ(C(w, "main_card").bk_image(), expanded ? "img/bkg_custom_install.png" : "img/bkg_main.png");
    EXPECT_EQ(C(w, "expand_btn").images().normal,
              expanded ? "img/expand_up_btn_normal.png" : "img/expand_down_btn_normal.png");
    EXPECT_EQ(C(w, "expand_btn").images().pushed,
              expanded ? "img/expand_up_btn_hover.png" : "img/expand_down_btn_hover.png");
    EXPECT_EQ(C(w, "custom_install_card").visible(), expanded);
    // The custom card is shown in addition to the start card, so the start card stays visible in
    // both states.
    EXPECT_TRUE(C(w, "install_start_card").visible());
    EXPECT_EQ(GlobalConfig::Get().card_state, expanded ? 1 : 0);
  };
  // The button opens the card, then the label closes and reopens it. Mixing the two shows that
  // they toggle one shared state instead of keeping one each.
  ASSERT_TRUE(w.ClickByName("expand_btn"));
  expect_expanded(true);
  ASSERT_TRUE(w.ClickByName("expand_label"));
  expect_expanded(false);
  ASSERT_TRUE(w.ClickByName("expand_label"));
  expect_expanded(true);

  w.ClickByName("authorize_option");
  ASSERT_TRUE(w.ClickByName("install_btn"));
  // Starting from the expanded card must also undo the expansion: the height drops from 580 to
  // 480, the plain background returns and card_state goes from 1 straight to 2.
  EXPECT_EQ(w.client_size(), (Size{664, 480}));
  EXPECT_EQ(C(w, "main_card").bk_image(), "img/bkg_main.png");
  EXPECT_EQ(GlobalConfig::Get().card_state, 2);
  // Both logo cards are listed because neither may remain over the carousel, whichever mode the
  // window is in.
  for (const char* hidden : {"install_start_card", "custom_install_card", "main_logo_card", "app_logo_card"}) {
    EXPECT_FALSE(C(w, hidden).visible()) << hidden;
  }
  for (const char* shown : {"installing_card", "carousel_card_0", "carousel_card_1"}) {
    EXPECT_TRUE(C(w, shown).visible()) << shown;
  }
  // This has to be an ASSERT, as the next line dereferences the result. Timer 1 on the installing
  // card is the one that turns the carousel, every 5 seconds.
  ASSERT_NE(host_->FindTimer(&C(w, "installing_card"), 1), nullptr);
  EXPECT_EQ(host_->FindTimer(&C(w, "installing_card"), 1)->period_ms, 5000);
  EXPECT_EQ(w.engines_started, 1);
}

TEST_F(WindowTest, OptionStatesAndPathAreTakenWhenTheInstallStarts) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("expand_btn");
  // The option starts ticked, so one click clears it and the flag follows at once.
  ASSERT_TRUE(w.ClickByName("start_menu_option"));
  EXPECT_FALSE(GlobalConfig::Get().create_start_menu_link);
  C(w, "install_path_edit").SetText(L"E:\\Apps\\Velmora");
  // The flag follows the box again at the start, whatever happened between.
  GlobalConfig::Get().create_start_menu_link = true;
  w.ClickByName("authorize_option");
  w.ClickByName("install_btn");
  // The flag was forced to true above while the box stayed clear; false here shows that the box
  // was read again when the install began.
  EXPECT_FALSE(GlobalConfig::Get().create_start_menu_link);
  // These two boxes were not clicked, so their ticked state is what the start reads.
  EXPECT_TRUE(GlobalConfig::Get().create_desktop_link);
  EXPECT_TRUE(GlobalConfig::Get().auto_start);
  EXPECT_EQ(GlobalConfig::Get().install_path, L"E:\\Apps\\Velmora");
}

TEST_F(WindowTest, InitialPathComesFromTheConfiguration) {
  // Set before Open, since the edit takes its text while the window is being opened.
  GlobalConfig::Get().install_path = L"D:\\Program Files\\Halvorn\\Velmora";
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  EXPECT_EQ(C(w, "install_path_edit").text(), L"D:\\Program Files\\Halvorn\\Velmora");
}

TEST_F(WindowTest, DownloadAndInstallNotificationsFillTheProgressLine) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("authorize_option");
  w.ClickByName("install_btn");
  // The line already has a text before the first document arrives, without a component name.
  EXPECT_EQ(C(w, "installing_precent_label").text(), L"0.00% 正在下载，请稍候...");
  struct Case {
    // The component number selects the name in the line; 9 is shown as Other. A network_wait with
    // retry_in 0 drops the countdown and uses a different wording.
    nlohmann::json doc;
    std::wstring text;
    // The bar takes whole percents, cut and not rounded: 37.5 gives 37 and 99.5 gives 99, while
    // the text keeps two decimals.
    int bar;
  } cases[] = {
      {{{"state", "download"}, {"progress", 37.5}, {"component", 2}}, L"37.50% 正在下载虚拟化组件，请稍候...", 37},
      // The fallback download starts its archive again: nothing moves back.
      {{{"state", "download"}, {"progress", 12.25}, {"component", 2}}, L"37.50% 正在下载虚拟化组件，请稍候...", 37},
      {{{"state", "download"}, {"progress", 99}, {"component", 1}}, L"99.00% 正在下载Orvistore组件，请稍候...", 99},
      // Waiting for the network: the bar stays, the line says so.
      {{{"state", "network_wait"}, {"retry_in", 12}, {"component", 1}}, L"99.00% 网络连接失败，12秒后重试，请稍候...",
       99},
      {{{"state", "network_wait"}, {"retry_in", 0}, {"component", 1}}, L"99.00% 正在等待网络恢复，请稍候...", 99},
      {{{"state", "download"}, {"progress", 99.5}, {"component", 1}}, L"99.50% 正在下载Orvistore组件，请稍候...", 99},
      // The downloads are over once the setups run: the bar is full.
      {{{"state", "install"}, {"progress", 1}, {"total", 3}, {"component", 3}},
       L"[1/3] 正在安装Android子系统，请稍候...", 100},
      {{{"state", "install"}, {"progress", 2}, {"total", 3}, {"component", 9}}, L"[2/3] 正在安装Other，请稍候...",
       100},
  };
  // One window receives the documents in table order, so each row depends on those before it. The
  // 12.25 row reads 37.50% only because 37.5 was delivered first; moving rows changes the expected
  // texts.
  for (auto& c : cases) {
    SCOPED_TRACE(c.doc.dump());
    Deliver(w, c.doc);
    EXPECT_EQ(C(w, "installing_precent_label").text(), c.text);
    EXPECT_EQ(C(w, "installing_progress").value(), c.bar);
  }
  // Documents the engine never sends change nothing and do not crash.
  for (const char* raw : {R"({"state":"unknown"})", R"({"progress":5})", R"([1,2])", R"({"state":7})"}) {
    Deliver(w, nlohmann::json::parse(raw));
  }
  // The text of the last table row must still stand, which shows that none of the four touched the
  // line.
  EXPECT_EQ(C(w, "installing_precent_label").text(), L"[2/3] 正在安装Other，请稍候...");
  EXPECT_EQ(GlobalConfig::Get().card_state, 2);
}

TEST_F(WindowTest, CompleteShowsTheCompletionCardOnce) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("authorize_option");
  w.ClickByName("install_btn");
  Deliver(w, {{"state", "complete"}});
  EXPECT_EQ(GlobalConfig::Get().card_state, 3);
  EXPECT_TRUE(C(w, "install_complete_card").visible());
  for (const char* hidden : {"installing_card", "carousel_card_0", "carousel_card_1", "install_start_card"}) {
    EXPECT_FALSE(C(w, hidden).visible()) << hidden;
  }
  // This logo was hidden when the install started and has to come back with the completion card.
  EXPECT_TRUE(C(w, "main_logo_card").visible());
  EXPECT_EQ(C(w, "complete_btn").images().normal, "img/main_btn_normal.png");
  // A repeated complete must leave the window where it is, neither toggling the card nor advancing
  // card_state beyond 3.
  Deliver(w, {{"state", "complete"}});
  EXPECT_EQ(GlobalConfig::Get().card_state, 3);
  EXPECT_TRUE(C(w, "install_complete_card").visible());
}

TEST_F(WindowTest, EveryErrorShowsAFailureLineInRedAndKeepsTheCard) {
  // In this table code 2 has a wording of its own, about the network. The others, including the
  // negative -3, share the general failure line.
  struct Case {
    int code;
    std::wstring text;
  } cases[] = {{1, L"安装失败，请重试"}, {2, L"网络下载失败，请检查网络后重新安装"}, {3, L"安装失败，请重试"},
               {4, L"安装失败，请重试"},  {5, L"安装失败，请重试"}, {6, L"安装失败，请重试"},
               {7, L"安装失败，请重试"},  {-3, L"安装失败，请重试"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The round before left card_state at 2 and its error code behind; without the reset the next
    // window would open on that state.
    testing::ResetConfig();
    TestMainWnd w;
    ASSERT_TRUE(w.Open(false));
    w.ClickByName("authorize_option");
    w.ClickByName("install_btn");
    // The error document carries no code. The window takes it from the configuration, so it must
    // be stored before Deliver.
    GlobalConfig::Get().error_code = c.code;
    Deliver(w, {{"state", "error"}});
    EXPECT_EQ(C(w, "installing_precent_label").text(), c.text);
    EXPECT_EQ(C(w, "installing_precent_label").text_color(), 0xFFFF0055u);
    EXPECT_TRUE(C(w, "installing_card").visible());
    // A failure has no card_state of its own: the installing card stays up and only its line
    // changes.
    EXPECT_EQ(GlobalConfig::Get().card_state, 2);
  }
}

TEST_F(WindowTest, AlreadyInstalledOpensOnTheCompletionCard) {
  TestMainWnd w;
  // The argument says that the product is already installed; the window then goes directly to
  // state 3 with no click and no engine document.
  ASSERT_TRUE(w.Open(true));
  EXPECT_EQ(GlobalConfig::Get().card_state, 3);
  EXPECT_TRUE(C(w, "install_complete_card").visible());
  EXPECT_FALSE(C(w, "install_start_card").visible());
  EXPECT_FALSE(C(w, "custom_install_card").visible());
}

TEST_F(WindowTest, CarouselAdvancesWrapsAndJumpsToAClickedDot) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("authorize_option");
  w.ClickByName("install_btn");
  // Timers are looked up by control and id, so the card is kept for the calls below.
  Control* card = &C(w, "installing_card");
  auto expect_picture = [&](unsigned j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(w.carousel_index(), j);
    EXPECT_EQ(C(w, "carousel_label").bk_image(), "img/carousel_" + std::to_string(j) + ".png");
    // All four dots are checked each time, so a dot left lit from the previous picture is caught
    // as well as a missing one.
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_EQ(w.carousel_btn_[i]->bk_image(),
                i == j ? "img/carousel_enable_btn.png" : "img/carousel_disable_btn.png");
    }
  };
  expect_picture(0);
  // Starting from picture 0, three ticks reach 3 and the fourth wraps to 0.
  for (unsigned step : {1u, 2u, 3u, 0u}) {
    ASSERT_TRUE(host_->FireTimer(card, 1));
    expect_picture(step);
  }
  ASSERT_TRUE(w.ClickByName("carousel_2_btn"));
  expect_picture(2);
  // The tick after the jump must give 3. If the timer kept a position apart from the clicked one,
  // it would go from 0 to 1 instead.
  host_->FireTimer(card, 1);
  expect_picture(3);
}

TEST_F(WindowTest, StoreParametersCarryTheDeepLinkOnlyInAppMode) {
  // The link is wrapped in quotes so that the launched program receives it as a single argument.
  EXPECT_EQ(StoreLaunchParameters("com.example.app", 10000),
            L"\"velmora://client/launchWithPkgName?pkgname=com.example.app&channelId=10000\"");
  // With no app id there are no parameters at all, not a link with an empty package name.
  EXPECT_EQ(StoreLaunchParameters("", 10000), L"");
  // A quote in the stamped app id cannot close the link and add arguments.
  EXPECT_EQ(StoreLaunchParameters("a\" --evil \"b", 1),
            L"\"velmora://client/launchWithPkgName?pkgname=a%22%20--evil%20%22b&channelId=1\"");
}

TEST_F(WindowTest, QuitDuringTheInstallAsksAndStopsOnlyWhenConfirmed) {
  struct Case {
    // Names a button inside the question. Its close_btn is a different control from the close_btn
    // of the main window, which opens the question.
    const char* answer;
    bool quits;
  } cases[] = {{"cancel_btn", false}, {"close_btn", false}, {"confirm_btn", true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.answer);
    testing::ResetConfig();
    TestMainWnd w;
    ASSERT_TRUE(w.Open(false));
    w.ClickByName("authorize_option");
    w.ClickByName("install_btn");
    std::wstring title, content;
    // The script has to be queued before the click below, because that click does not return until
    // the modal question is answered. Texts are copied out here while the box still exists.
    host_->Script([&] {
      auto* box = host_->TopWindow();
      title = box->FindControl("title_label")->text();
      content = box->FindControl("content_label")->text();
      EXPECT_EQ(box->FindControl("confirm_btn")->text(), L"退出");
      EXPECT_EQ(box->FindControl("cancel_btn")->text(), L"取消");
      box->ClickByName(c.answer);
    });
    ASSERT_TRUE(w.ClickByName("close_btn"));
    EXPECT_EQ(title, L"退出安装");
    EXPECT_EQ(content, L"确定要退出安装HalvornOrvistore程序吗？");
    EXPECT_EQ(w.closed(), c.quits);
    // The request to stop the engine must follow the answer exactly: a declined question may not
    // leave it set, or the install would be stopped anyway.
    EXPECT_EQ(GlobalConfig::Get().cancel_requested.load(), c.quits);
    if (c.quits) {
      // The window is already closed, so ShowModal returns the stored result and does not wait.
      EXPECT_EQ(w.ShowModal(), 1);
    }
  }
}

TEST_F(WindowTest, KeysAloneInTheQuitQuestionKeepInstalling) {
  // From the installing card: Esc opens the question (as the close button
  // does), then the keys below answer it. Only a deliberate 退出 quits.
  struct Case {
    const char* what;
    // Three Tabs reach 退出 and a fourth 取消, while two steps backwards also reach 取消. Space with no
    // focus presses nothing, so that row needs Esc to close the box; Enter with no focus goes to
    // the default button, here 取消. A change in the tab order changes these rows.
    std::vector<Key> keys;
    bool quits;
  } cases[] = {
      {"Enter", {Key::kEnter}, false},
      {"Esc", {Key::kEscape}, false},
      {"Space with nothing focused", {Key::kSpace, Key::kEscape}, false},
      {"Tab to 取消, Enter", {Key::kTab, Key::kTab, Key::kTab, Key::kTab, Key::kEnter}, false},
      {"Shift+Tab to 取消, Space", {Key::kBackTab, Key::kBackTab, Key::kSpace}, false},
      {"Tab to 退出, Enter", {Key::kTab, Key::kTab, Key::kTab, Key::kEnter}, true},
      {"Tab to 退出, Space", {Key::kTab, Key::kTab, Key::kTab, Key::kSpace}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ResetConfig();
    TestMainWnd w;
    ASSERT_TRUE(w.Open(false));
    w.ClickByName("authorize_option");
    w.ClickByName("install_btn");
    bool box_closed = false;
    host_->Script([&] {
      WindowBase* box = host_->TopWindow();
      // A failed ASSERT leaves only this lambda. box_closed then stays false, so the check after
      // the key press fails too.
      ASSERT_EQ(box->ClassName(), "velmora_install_messagebox");
      for (Key k : c.keys) box->KeyPress(k);
      // Read inside the script, while the box pointer is still valid.
      box_closed = box->closed();
    });
    ASSERT_TRUE(w.KeyPress(Key::kEscape));
    EXPECT_TRUE(box_closed);
    EXPECT_EQ(w.closed(), c.quits);
    EXPECT_EQ(GlobalConfig::Get().cancel_requested.load(), c.quits);
    // Even a confirmed quit leaves the card state at 2; closing is not treated as completion.
    EXPECT_EQ(GlobalConfig::Get().card_state, 2);
  }
}

TEST_F(WindowTest, CarouselStopsOnTheFailureCard) {
  struct Case {
    const char* how;
    // Each case stores its details in the configuration first and delivers the error last, since
    // the window reads them while handling the document.
    std::function<void(TestMainWnd&)> fail;
  } cases[] = {
      {"engine error",
       [&](TestMainWnd& w) {
         GlobalConfig::Get().error_code = 2;
         Deliver(w, {{"state", "error"}});
       }},
      {"low space",
       [&](TestMainWnd& w) {
         GlobalConfig::Get().error_code = 2;
         GlobalConfig::Get().low_space_drive = L"C:";
         // 1 << 30 bytes is 1 GiB. The error code matches the first case, so the named drive and
         // this amount are what set the two apart.
         GlobalConfig::Get().space_needed = 1ull << 30;
         Deliver(w, {{"state", "error"}});
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.how);
    testing::ResetConfig();
    TestMainWnd w;
    ASSERT_TRUE(w.Open(false));
    w.ClickByName("authorize_option");
    w.ClickByName("install_btn");
    Control* card = &C(w, "installing_card");
    // One tick moves the carousel to 1 before the failure, so a frozen index can be told from one
    // reset to 0.
    ASSERT_TRUE(host_->FireTimer(card, 1));
    ASSERT_EQ(w.carousel_index(), 1u);
    c.fail(w);
    EXPECT_EQ(C(w, "installing_precent_label").text_color(), 0xFFFF0055u);
    // The timer must be gone, not merely ignored: the lookup finds nothing and firing it reports
    // false.
    EXPECT_EQ(host_->FindTimer(card, 1), nullptr);
    EXPECT_FALSE(host_->FireTimer(card, 1));
    EXPECT_EQ(w.carousel_index(), 1u);
    EXPECT_EQ(C(w, "carousel_label").bk_image(), "img/carousel_1.png");
  }
}

TEST_F(WindowTest, CompleteButtonClosesTheWindow) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(true));
  ASSERT_TRUE(w.ClickByName("complete_btn"));
  // The completion button sets the same flag as a confirmed quit, although no install is running
  // here, and the window closes with result 1.
  EXPECT_TRUE(GlobalConfig::Get().cancel_requested);
  EXPECT_EQ(w.ShowModal(), 1);
}

TEST_F(WindowTest, MinimiseButtonMinimises) {
  TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  ASSERT_TRUE(w.ClickByName("mini_btn"));
  EXPECT_TRUE(w.minimized());
}

}  // namespace
}  // namespace velmora::ui

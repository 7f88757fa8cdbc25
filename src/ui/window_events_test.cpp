// The events the windows raise, in order, as the reporting service receives
// them: through the process's reporting client to a collector on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ui/confirm_quit.h"
#include "ui/event_collector.h"
#include "ui/install_clock.h"
#include "ui/window_fixture.h"

namespace velmora::ui {
namespace {

using nlohmann::json;

// The program's collector and reporting client.
testing::EventCollector& Collector() { return testing::EventCollector::Get("UIWINDOWSTESTKEY"); }

// A missing parameter reads as "<absent>", so a test can tell it from an empty one. Values are
// compared as text: get<std::string>() throws for a JSON number, so "-3" and "42" must arrive as
// strings.
std::string P(const json& e, const char* key) {
  return e["params"].contains(key) ? e["params"][key].get<std::string>() : "<absent>";
}

// "code card element" per event, and every event is on the installer's page.
std::vector<std::string> Lines(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (auto& e : events) {
    // EXPECT, because ASSERT needs a function that returns void. A wrong page is reported and the
    // list is still built and compared.
    EXPECT_EQ(P(e, "page_id"), "popup_install");
    out.push_back(e["event_code"].get<std::string>() + " " + P(e, "card_id") + " " + P(e, "element_id"));
  }
  return out;
}

class WindowEvents : public testing::WindowTest {
 protected:
  void SetUp() override {
    // Before the base set-up, so the collector is there before a window of the test can raise an
    // event.
    Collector();
    WindowTest::SetUp();
  }
};

TEST_F(WindowEvents, StartCardToInstallingCard) {
  testing::TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  // ResetConfig leaves agreed_to_terms false, so the option is first shown as "disable" and this
  // click turns it to "enable".
  w.ClickByName("authorize_option");
  w.ClickByName("install_btn");
  auto events = Collector().Take(12);
  EXPECT_EQ(Lines(events), (std::vector<std::string>{
                               "dt_imp install_start_card install_btn",
                               "dt_imp install_start_card authorize_option",
                               "dt_imp install_start_card terms_label",
                               "dt_imp install_start_card expand_btn",
                               "dt_clck install_start_card authorize_option",
                               "dt_clck install_start_card install_btn",
                               "dt_imp_end install_start_card install_btn",
                               "dt_imp_end install_start_card authorize_option",
                               "dt_imp_end install_start_card terms_label",
                               "dt_imp_end install_start_card expand_btn",
                               "dt_imp installing_card close_btn",
                               "dt_imp installing_card mini_btn",
                           }));
  // The list comparison above goes on after a mismatch; this one stops the test, since the indexes
  // below would run past the end of a shorter list.
  ASSERT_EQ(events.size(), 12u);
  // Index 1 is the option's impression, 4 its click and 7 the end of its impression. "setup"
  // carries the state at the time of the event, and the click already reports the new state.
  EXPECT_EQ(P(events[1], "setup"), "disable");
  EXPECT_EQ(P(events[4], "setup"), "enable");
  EXPECT_EQ(P(events[7], "setup"), "enable");
}

// Some controls share an element name in the events: expand_label is reported as expand_btn, and
// policy_label and agreement_label both as terms_label. The card an element sits on also matters:
// the button that opens the custom card belongs to the start card.
TEST_F(WindowEvents, OptionClickThenCollapseAndTheTermsLinks) {
  // Nothing to open in a test: a file that does not exist (an empty value
  // would mean the compiled-in page on Windows, where empty unsets).
  const std::string nothing = (prefix_.path() / "nothing-to-open").string();
  velmora::testing::SetEnv("VELMORA_AGREEMENT_URL", nothing);
  velmora::testing::SetEnv("VELMORA_PRIVACY_URL", nothing);
  testing::TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  // Takes the start card's four impressions out of the way, so that index 0 below is the first
  // click.
  Collector().Take(4);
  w.ClickByName("expand_btn");
  w.ClickByName("desktop_link_option");
  w.ClickByName("expand_label");
  w.ClickByName("policy_label");
  w.ClickByName("agreement_label");
  auto events = Collector().Take(11);
  EXPECT_EQ(Lines(events), (std::vector<std::string>{
                               "dt_clck install_start_card expand_btn",
                               "dt_imp custom_install_card start_menu_option",
                               "dt_imp custom_install_card desktop_link_option",
                               "dt_imp custom_install_card auto_start_option",
                               "dt_clck custom_install_card desktop_link_option",
                               "dt_clck install_start_card expand_btn",
                               "dt_imp_end custom_install_card start_menu_option",
                               "dt_imp_end custom_install_card desktop_link_option",
                               "dt_imp_end custom_install_card auto_start_option",
                               "dt_clck install_start_card terms_label",
                               "dt_clck install_start_card terms_label",
                           }));
  ASSERT_EQ(events.size(), 11u);
  // create_desktop_link starts as true, so one click makes it "disable". When the card collapses,
  // start_menu_option (6) still ends as "enable" while desktop_link_option (7) ends with the
  // changed value.
  EXPECT_EQ(P(events[4], "setup"), "disable");
  EXPECT_EQ(P(events[6], "setup"), "enable");
  EXPECT_EQ(P(events[7], "setup"), "disable");
  // The environment belongs to the process, so the values would otherwise reach the tests that run
  // after this one.
  velmora::testing::UnsetEnv("VELMORA_AGREEMENT_URL");
  velmora::testing::UnsetEnv("VELMORA_PRIVACY_URL");
}

TEST_F(WindowEvents, QuitConfirmedDuringTheInstallCarriesDurationAndError) {
  GlobalConfig::Get().card_state = 2;
  GlobalConfig::Get().error_code = -3;
  // Queued before the call, because ConfirmQuit comes back only with the answer. The lambda looks
  // up the top window when it runs, which is the quit window by then.
  host_->Script([&] { host_->TopWindow()->ClickByName("confirm_btn"); });
  // The answer comes 42.5 s after the start by a clock of the test's own, so
  // a slow machine cannot round it to 43.
  constexpr int64_t kStarted = 5'000'000'000;
  // kStarted is constexpr, so the clock can read it without a capture.
  EXPECT_TRUE(ConfirmQuit(nullptr, "installing_card", kStarted, [] { return kStarted + 425'000'000; }));
  auto events = Collector().Take(7);
  EXPECT_EQ(Lines(events), (std::vector<std::string>{
                               "dt_imp quit_install_card close_btn",
                               "dt_imp quit_install_card confirm_btn",
                               "dt_imp quit_install_card cancel_btn",
                               "dt_clck quit_install_card confirm_btn",
                               "dt_imp_end quit_install_card close_btn",
                               "dt_imp_end quit_install_card confirm_btn",
                               "dt_imp_end quit_install_card cancel_btn",
                           }));
  ASSERT_EQ(events.size(), 7u);
  // The card that asked and the error code go with the impressions and their ends too, not just
  // with the click.
  for (auto& e : events) {
    EXPECT_EQ(P(e, "source_card_id"), "installing_card");
    EXPECT_EQ(P(e, "error_code"), "-3");
  }
  // 425'000'000 ticks at 10'000'000 a second are 42.5 s, and the event carries the whole seconds,
  // cut down. Index 3 is the click, after the three impressions.
  EXPECT_EQ(P(events[3], "duration_time"), "42");
}

// Closing the window counts as a refusal, as cancel does, but the click is reported under the name
// of the button pressed.
TEST_F(WindowEvents, QuitAnswersFromTheStartCard) {
  struct Case {
    const char* press;
    bool quits;
    const char* element;
  } cases[] = {{"confirm_btn", true, "confirm_btn"}, {"cancel_btn", false, "cancel_btn"},
               {"close_btn", false, "close_btn"}};
  for (auto& c : cases) {
    // Names the button in a failure message, since the three rounds share the same checks.
    SCOPED_TRACE(c.press);
    host_->Script([&] { host_->TopWindow()->ClickByName(c.press); });
    EXPECT_EQ(ConfirmQuit(nullptr, "install_start_card", MonotonicTicks()), c.quits);
    auto events = Collector().Take(7);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[3]["event_code"], "dt_clck");
    EXPECT_EQ(P(events[3], "element_id"), c.element);
    EXPECT_EQ(P(events[3], "source_card_id"), "install_start_card");
    // A start time is passed here as well, yet from the start card the click leaves the key out
    // altogether instead of sending "0".
    EXPECT_EQ(P(events[3], "duration_time"), "<absent>");
  }
}

TEST_F(WindowEvents, PopupEndsStartCardImpressionsItNeverBegan) {
  testing::HeldEngine<InstallSilent> popup;
  // Answers the announcement, the popup's first window. Its Notify reports the press through
  // ReportImpression, which is why the list below has a dt_imp for update_btn and no dt_clck.
  host_->Script([&] { host_->TopWindow()->ClickByName("update_btn"); });
  // Set before Begin, which leads to RunEngine and so to this hook. The close is queued with the
  // host and not made on the spot, as the hook runs in the middle of the popup's start.
  popup.on_run = [&] { host_->Script([&] { popup.Close(1); }); };
  popup.Begin();
  // Eight events: two of the announcement, four ends for start card elements that had no dt_imp
  // before them, and two impressions of the installing card.
  auto events = Collector().Take(8);
  EXPECT_EQ(Lines(events), (std::vector<std::string>{
                               "dt_imp old_pcorv_update_announcement old_pcorv_update_announcement",
                               "dt_imp old_pcorv_update_announcement update_btn",
                               "dt_imp_end install_start_card install_btn",
                               "dt_imp_end install_start_card authorize_option",
                               "dt_imp_end install_start_card terms_label",
                               "dt_imp_end install_start_card expand_btn",
                               "dt_imp installing_card close_btn",
                               "dt_imp installing_card mini_btn",
                           }));
}

TEST_F(WindowEvents, AlreadyInstalledShowsOnlyTheCompletionCardThenAnErrorEvent) {
  testing::TestMainWnd w;
  ASSERT_TRUE(w.Open(true));
  EXPECT_EQ(Lines(Collector().Take(3)), (std::vector<std::string>{
                                                 "dt_imp install_complete_card close_btn",
                                                 "dt_imp install_complete_card mini_btn",
                                                 "dt_imp install_complete_card complete_btn",
                                             }));
  // Set before the notification: the document delivered below holds just the state, and the event
  // takes its codes from the configuration.
  GlobalConfig::Get().error_code = 2;
  GlobalConfig::Get().detail_code_0 = 12;
  // Deliver also runs the posted work, so the window has handled the error by the time it returns.
  Deliver(w, {{"state", "error"}});
  auto events = Collector().Take(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_code"], "dt_error");
  EXPECT_EQ(P(events[0], "error_code"), "2");
  EXPECT_EQ(P(events[0], "detail_code_0"), "12");
}

}  // namespace
}  // namespace velmora::ui

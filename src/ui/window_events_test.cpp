// The events the windows raise, in order, as the reporting service receives
// them: through the process's reporting client to a collector on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "report/kelvo_client.h"
#include "report/report_test_support.h"
#include "report/wire/collector_service.h"
#include "ui/confirm_quit.h"
#include "ui/install_clock.h"
#include "ui/window_fixture.h"

namespace velmora::ui {
namespace {

using nlohmann::json;

// One collector and one reporting client per test program (the client starts once).
class Collector {
 public:
  static Collector& Get() {
    static Collector c;
    return c;
  }
  // The next `count` events, in the order they were reported.
  std::vector<json> Take(size_t count) {
    std::vector<json> all;
    report::testing::WaitUntil([&] {
      all = report::testing::ReadJsonLines(out_);
      return all.size() >= taken_ + count;
    });
    std::sort(all.begin(), all.end(), [](const json& a, const json& b) {
      return std::stoll(a["params"]["seq"].get<std::string>()) < std::stoll(b["params"]["seq"].get<std::string>());
    });
    std::vector<json> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())), all.end());
    taken_ = all.size();
    return fresh;
  }

 private:
  Collector() {
    const auto& keys = report::testing::UseSharedServiceKey();
    out_ = dir_ / "collected.jsonl";
    report::wire::CollectorConfig config;
    config.private_key_path = keys.private_path;
    config.out_path = out_.string();
    std::string error;
    if (!service_.Start(config, error)) ADD_FAILURE() << error;
    setenv("VELMORA_REPORT_HOST", "127.0.0.1", 1);
    setenv("VELMORA_REPORT_PORT", std::to_string(service_.port()).c_str(), 1);
    report::KelvoConfig kelvo;
    kelvo.app_key = "UIWINDOWSTESTKEY";
    kelvo.data_dir = (dir_ / "db").string();
    std::filesystem::create_directories(kelvo.data_dir);
    report::KelvoClient::InitSDK(kelvo);
  }
  velmora::testing::TempDir dir_;
  std::filesystem::path out_;
  report::wire::CollectorService service_;
  size_t taken_ = 0;
};

std::string P(const json& e, const char* key) {
  return e["params"].contains(key) ? e["params"][key].get<std::string>() : "<absent>";
}

// "code card element" per event, and every event is on the installer's page.
std::vector<std::string> Lines(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (auto& e : events) {
    EXPECT_EQ(P(e, "page_id"), "popup_install");
    out.push_back(e["event_code"].get<std::string>() + " " + P(e, "card_id") + " " + P(e, "element_id"));
  }
  return out;
}

class WindowEvents : public testing::WindowTest {
 protected:
  void SetUp() override {
    Collector::Get();
    WindowTest::SetUp();
  }
};

TEST_F(WindowEvents, StartCardToInstallingCard) {
  testing::TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  w.ClickByName("authorize_option");
  w.ClickByName("install_btn");
  auto events = Collector::Get().Take(12);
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
  ASSERT_EQ(events.size(), 12u);
  EXPECT_EQ(P(events[1], "setup"), "disable");
  EXPECT_EQ(P(events[4], "setup"), "enable");
  EXPECT_EQ(P(events[7], "setup"), "enable");
}

TEST_F(WindowEvents, OptionClickThenCollapseAndTheTermsLinks) {
  setenv("VELMORA_AGREEMENT_URL", "", 1);  // nothing to open in a test
  setenv("VELMORA_PRIVACY_URL", "", 1);
  testing::TestMainWnd w;
  ASSERT_TRUE(w.Open(false));
  Collector::Get().Take(4);
  w.ClickByName("expand_btn");
  w.ClickByName("desktop_link_option");
  w.ClickByName("expand_label");
  w.ClickByName("policy_label");
  w.ClickByName("agreement_label");
  auto events = Collector::Get().Take(11);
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
  EXPECT_EQ(P(events[4], "setup"), "disable");
  EXPECT_EQ(P(events[6], "setup"), "enable");
  EXPECT_EQ(P(events[7], "setup"), "disable");
  unsetenv("VELMORA_AGREEMENT_URL");
  unsetenv("VELMORA_PRIVACY_URL");
}

TEST_F(WindowEvents, QuitConfirmedDuringTheInstallCarriesDurationAndError) {
  GlobalConfig::Get().card_state = 2;
  GlobalConfig::Get().error_code = -3;
  host_->Script([&] { host_->TopWindow()->ClickByName("confirm_btn"); });
  // The answer comes 42.5 s after the start by a clock of the test's own, so
  // a slow machine cannot round it to 43.
  constexpr int64_t kStarted = 5'000'000'000;
  EXPECT_TRUE(ConfirmQuit(nullptr, "installing_card", kStarted, [] { return kStarted + 425'000'000; }));
  auto events = Collector::Get().Take(7);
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
  for (auto& e : events) {
    EXPECT_EQ(P(e, "source_card_id"), "installing_card");
    EXPECT_EQ(P(e, "error_code"), "-3");
  }
  EXPECT_EQ(P(events[3], "duration_time"), "42");
}

TEST_F(WindowEvents, QuitAnswersFromTheStartCard) {
  struct Case {
    const char* press;
    bool quits;
    const char* element;
  } cases[] = {{"confirm_btn", true, "confirm_btn"}, {"cancel_btn", false, "cancel_btn"},
               {"close_btn", false, "close_btn"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.press);
    host_->Script([&] { host_->TopWindow()->ClickByName(c.press); });
    EXPECT_EQ(ConfirmQuit(nullptr, "install_start_card", MonotonicTicks()), c.quits);
    auto events = Collector::Get().Take(7);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[3]["event_code"], "dt_clck");
    EXPECT_EQ(P(events[3], "element_id"), c.element);
    EXPECT_EQ(P(events[3], "source_card_id"), "install_start_card");
    EXPECT_EQ(P(events[3], "duration_time"), "<absent>");
  }
}

TEST_F(WindowEvents, PopupEndsStartCardImpressionsItNeverBegan) {
  testing::HeldEngine<InstallSilent> popup;
  host_->Script([&] { host_->TopWindow()->ClickByName("update_btn"); });
  popup.on_run = [&] { host_->Script([&] { popup.Close(1); }); };
  popup.Begin();
  auto events = Collector::Get().Take(8);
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
  EXPECT_EQ(Lines(Collector::Get().Take(3)), (std::vector<std::string>{
                                                 "dt_imp install_complete_card close_btn",
                                                 "dt_imp install_complete_card mini_btn",
                                                 "dt_imp install_complete_card complete_btn",
                                             }));
  GlobalConfig::Get().error_code = 2;
  GlobalConfig::Get().detail_code_0 = 12;
  Deliver(w, {{"state", "error"}});
  auto events = Collector::Get().Take(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_code"], "dt_error");
  EXPECT_EQ(P(events[0], "error_code"), "2");
  EXPECT_EQ(P(events[0], "detail_code_0"), "12");
}

}  // namespace
}  // namespace velmora::ui

// The report operations end to end: through the process's reporting client and
// transport manager to a local collector, which shows what the service gets.

#include "ui/report_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/kelvo_client.h"
#include "config/global_config.h"
#include "support/temp_dir.h"
#include "ui/event_collector.h"

namespace velmora::ui {
namespace {

using nlohmann::json;

// The reporting client is process-wide and starts once, so one collector and
// one store serve every test of this program.
class Harness {
 public:
  // The function-local static is built at the first call, so each test calls Get() before it
  // reports: that puts the collector and the GlobalConfig values in place, even when a test runs
  // alone.
  static Harness& Get() {
    static Harness h;
    return h;
  }
  // Events that reach the collector from now on, in the order reported.
  std::vector<json> Take(size_t expected) { return collector_.Take(expected); }

 private:
  // Runs once per program. The values set here are the ones the tests expect back as text, such as
  // app_type 2 as "2"; a test that changed them would affect those after it.
  Harness() : collector_(testing::EventCollector::Get("UIEVENTSTESTKEY1")) {
    velmora::testing::SetEnv("VELMORA_PREFIX", (collector_.dir() / "prefix").string());
    // These come from the client's side: no report operation sets A3 or biz_id, so finding them in
    // an event shows that the client merged in its own parameters.
    report::KelvoClient::set_common_params({{"A3", "0123456789abcdef0123456789abcdef"},
                                            {"biz_id", "Velmora"}});
    GlobalConfig& g = GlobalConfig::Get();
    g.app_id = "com.example.app";
    g.app_type = 2;
    g.channel_id = 10000;
    g.build_id = 7;
  }

  testing::EventCollector& collector_;
};

// contains() comes first because operator[] on a const json requires the key to exist. The marker
// lets a test tell a missing parameter from an empty one. get<std::string>() throws for a value of
// another type, so this also checks that parameters arrive as strings.
std::string P(const json& e, const char* key) {
  return e["params"].contains(key) ? e["params"][key].get<std::string>() : "<absent>";
}

TEST(ReportEvents, LeavingTheStartCardForInstalling) {
  Harness& h = Harness::Get();
  GlobalConfig::Get().agreed_to_terms = true;
  ReportStartCardImpressions(false);
  ReportInstallingCardImpressions(true);
  const auto events = h.Take(6);
  // Four start card events and two installing card events make six. The size is asserted because
  // the loop indexes the expected list by the event count and the later checks read events[1].
  ASSERT_EQ(events.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"dt_imp_end", "install_btn"}, {"dt_imp_end", "authorize_option"},
      {"dt_imp_end", "terms_label"}, {"dt_imp_end", "expand_btn"},
      {"dt_imp", "close_btn"},       {"dt_imp", "mini_btn"}};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["event_code"], expected[i].first);
    EXPECT_EQ(P(events[i], "element_id"), expected[i].second);
    EXPECT_EQ(P(events[i], "page_id"), "popup_install");
    EXPECT_EQ(P(events[i], "card_id"), i < 4 ? "install_start_card" : "installing_card");
    // The installer's common parameters and the SDK's own ride along.
    EXPECT_EQ(P(events[i], "appid"), "com.example.app");
    EXPECT_EQ(P(events[i], "apptype"), "2");
    EXPECT_EQ(P(events[i], "channel_id"), "10000");
    EXPECT_EQ(P(events[i], "build_id"), "7");
    EXPECT_EQ(P(events[i], "installer_version"), GlobalConfig::Get().installer_version);
    EXPECT_EQ(P(events[i], "A3"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(P(events[i], "biz_id"), "Velmora");
  }
  // agreed_to_terms is true, so the check box event at index 1 says enable; the button at index 0
  // has no setup key at all.
  EXPECT_EQ(P(events[1], "setup"), "enable");
  EXPECT_EQ(P(events[0], "setup"), "<absent>");
}

TEST(ReportEvents, OptionStatesAreReadAtTheMomentOfTheCall) {
  Harness& h = Harness::Get();
  GlobalConfig& g = GlobalConfig::Get();
  g.create_start_menu_link = true;
  g.create_desktop_link = false;
  g.auto_start = true;
  // The click carries the setup text given by its caller, while the three impressions after it
  // derive theirs from GlobalConfig, where only the desktop link is off.
  ReportClick("custom_install_card", "desktop_link_option", {{"setup", "disable"}});
  ReportCustomCardImpressions(false);
  const auto events = h.Take(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["event_code"], "dt_clck");
  EXPECT_EQ(P(events[0], "setup"), "disable");
  EXPECT_EQ(P(events[1], "element_id"), "start_menu_option");
  EXPECT_EQ(P(events[1], "setup"), "enable");
  EXPECT_EQ(P(events[2], "element_id"), "desktop_link_option");
  EXPECT_EQ(P(events[2], "setup"), "disable");
  EXPECT_EQ(P(events[3], "element_id"), "auto_start_option");
}

TEST(ReportEvents, QuitCardCarriesSourceErrorAndDuration) {
  Harness& h = Harness::Get();
  // The impressions take -3 from here, the click below gets it as an argument; both must arrive as
  // "-3".
  GlobalConfig::Get().error_code = -3;
  ReportQuitCardImpressions(true, "installing_card");
  ReportClickWithDuration("quit_install_card", "confirm_btn", "installing_card", -3, 42);
  const auto events = h.Take(4);
  ASSERT_EQ(events.size(), 4u);
  const char* elements[] = {"close_btn", "confirm_btn", "cancel_btn"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i]["event_code"], "dt_imp");
    EXPECT_EQ(P(events[i], "card_id"), "quit_install_card");
    EXPECT_EQ(P(events[i], "element_id"), elements[i]);
    EXPECT_EQ(P(events[i], "source_card_id"), "installing_card");
    EXPECT_EQ(P(events[i], "error_code"), "-3");
  }
  EXPECT_EQ(events[3]["event_code"], "dt_clck");
  EXPECT_EQ(P(events[3], "duration_time"), "42");
  EXPECT_EQ(P(events[3], "error_code"), "-3");
  EXPECT_EQ(P(events[3], "source_card_id"), "installing_card");
}

TEST(ReportEvents, HeadlessStartErrorAndComplete) {
  Harness& h = Harness::Get();
  GlobalConfig& g = GlobalConfig::Get();
  ReportHeadlessState("start");
  g.current_component = "VelmoraBox";
  g.error_code = 3;
  // A large negative code must keep its sign through std::to_string.
  g.detail_code_0 = -2147012889;
  g.detail_code_1 = 404;
  ReportError();
  ReportHeadlessState("complete");
  const auto events = h.Take(3);
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e["event_code"], "dt_error");
    EXPECT_EQ(P(e, "channel_id"), "10000");
    // The event code also turns up among the parameters. The report operations do not put it
    // there, so it is added after the event is handed to the client.
    EXPECT_EQ(P(e, "event_code"), "dt_error");
  }
  EXPECT_EQ(P(events[0], "state"), "start");
  EXPECT_EQ(P(events[0], "page_id"), "<absent>") << "only the state and the common parameters";
  EXPECT_EQ(P(events[1], "page_id"), "popup_install");
  EXPECT_EQ(P(events[1], "card_id"), "installing_card");
  EXPECT_EQ(P(events[1], "current_component"), "VelmoraBox");
  EXPECT_EQ(P(events[1], "error_code"), "3");
  EXPECT_EQ(P(events[1], "detail_code_0"), "-2147012889");
  EXPECT_EQ(P(events[1], "detail_code_1"), "404");
  EXPECT_EQ(P(events[2], "state"), "complete");
}

// Covers three outcomes for a caller's key: channel_id is replaced by AddCommonParams, page_id by
// AddElement, and extra, which neither writes, passes through.
TEST(ReportEvents, CommonParametersOverwriteTheCallersKeys) {
  Harness& h = Harness::Get();
  ReportClick("install_start_card", "install_btn",
              {{"channel_id", "caller"}, {"page_id", "caller"}, {"extra", "kept"}});
  const auto events = h.Take(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(P(events[0], "channel_id"), "10000");
  EXPECT_EQ(P(events[0], "page_id"), "popup_install");
  EXPECT_EQ(P(events[0], "extra"), "kept");
}

}  // namespace
}  // namespace velmora::ui

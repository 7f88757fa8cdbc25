// A full headless install whose events reach a reporting collector: the
// stamped velmora-install /S against velmora-devserver serving the demo
// components and collecting the uploads with the service's private key.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/test_tools.h"
#include "report/wire/test_keys.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velmora::testing::TempPrefix;

std::vector<json> CollectedEvents(const fs::path& file, const std::string& code) {
  std::vector<json> events;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    json event = json::parse(line);
    if (event["event_code"] == code) events.push_back(std::move(event));
  }
  return events;
}

const json* WithState(const std::vector<json>& events, const std::string& state) {
  for (const json& e : events)
    if (e["params"].value("state", "") == state) return &e;
  return nullptr;
}

// Every key the start-up maps, the window operations' common parameters and
// the SDK put on each event.
const char* const kEveryEventKey[] = {
    // common parameters set at start-up
    "architecture", "biz_id", "cpu_core_number", "dpi", "graphics_type", "graphics_vendor", "guid",
    "locale", "system_type", "system_version", "physical_memory", "resolution", "session_id",
    "install_source", "client_type", "cpu_vendor", "cpu_model", "A3",
    // dynamic parameters, evaluated per event
    "main_version", "vlbox_version", "velmora_version", "image_version", "media_channel", "imei",
    "login_openid", "login_type", "region",
    // the report operations' common parameters
    "appid", "apptype", "channel_id", "build_id", "installer_version",
    // the SDK's own
    "event_time", "event_code", "seq", "log_version", "log_id", "report_count"};

TEST(LinuxInstallerProgram, StartAndCompleteEventsReachTheCollector) {
  TempPrefix prefix;
  const fs::path components = prefix / "components";
  ASSERT_EQ(testing::RunTool({VELMORA_DEMO_DIR "/build-components", components.string()}), 0);
  const auto& keys = report::wire::testing::SharedTestKeys();
  const fs::path collected = prefix / "collected.jsonl";
  testing::DevServer server({"--root=" + (components / "files").string(),
                             "--manifest=" + (components / "manifest.json").string(),
                             "--collector-port=0", "--collector-private-key=" + keys.private_path,
                             "--collector-out=" + collected.string()},
                            prefix / "files.log");
  ASSERT_GT(server.collector_port(), 0);
  const std::string record =
      R"({"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"})";
  const fs::path installer = prefix / "velmora-install";
  ASSERT_EQ(testing::RunTool({VELMORA_STAMP_PATH, "--json", record, VELMORA_INSTALL_PATH,
                              installer.string()}),
            0);

  const std::vector<std::pair<const char*, std::string>> env = {
      {"VELMORA_UPDATE_HOST", server.base()},
      {"VELMORA_SYS", VELMORA_SYS_PATH},
      {"VELMORA_REPORT_HOST", "127.0.0.1"},
      {"VELMORA_REPORT_PORT", std::to_string(server.collector_port())},
      {"VELMORA_REPORT_PUBLIC_KEY", keys.public_path}};
  for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
  const int code = testing::RunTool({installer.string(), "/S"});
  for (const auto& [name, value] : env) unsetenv(name);
  EXPECT_EQ(code, 0);

  // The installer sends before it exits; the collector writes as it decodes.
  std::vector<json> events;
  for (int i = 0; i < 100; ++i) {
    events = CollectedEvents(collected, "dt_error");
    if (WithState(events, "start") && WithState(events, "complete")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const json* start = WithState(events, "start");
  const json* complete = WithState(events, "complete");
  ASSERT_TRUE(start) << "no start event among " << events.size();
  ASSERT_TRUE(complete) << "no complete event among " << events.size();
  EXPECT_EQ(events.size(), 2u) << "an install that succeeds raises no error";
  for (const json* event : {start, complete}) {
    const json& params = (*event)["params"];
    for (const char* key : kEveryEventKey) EXPECT_TRUE(params.contains(key)) << key;
    EXPECT_EQ(params["biz_id"], "Velmora");
    EXPECT_EQ(params["system_type"], "windows");
    EXPECT_EQ(params["region"], "CN");
    EXPECT_EQ(params["channel_id"], "10000");
    EXPECT_EQ(params["build_id"], "1427");
    // Start-up records the channel before it configures reporting.
    EXPECT_EQ(params["install_source"], record);
    EXPECT_EQ(params["media_channel"], "10000");
    EXPECT_EQ(params["A3"].get<std::string>().size(), 32u);
  }
  // Dynamic parameters are read anew for each event: the install has written
  // the product's version between the two.
  EXPECT_EQ(start->at("params")["main_version"], "1.0.0.0");
  EXPECT_EQ(complete->at("params")["main_version"], "1.2.3.0");
  EXPECT_EQ(complete->at("params")["vlbox_version"], "7.0.14.0");
  EXPECT_EQ(start->at("params")["session_id"], complete->at("params")["session_id"]);
  EXPECT_NE(start->at("params")["log_id"], complete->at("params")["log_id"]);
}

}  // namespace
}  // namespace velmora::engine

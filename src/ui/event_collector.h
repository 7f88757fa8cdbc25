#pragma once
// Test helper: what the reporting service receives from this test program.
// One velmora-devserver collector on loopback and one reporting client per
// program (the client starts once per process); events are read back from the
// collector's output in the order they were reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/kelvo_client.h"
#include "report/report_test_support.h"
#include "support/dev_server.h"
#include "support/temp_dir.h"

namespace velmora::ui::testing {

class EventCollector {
 public:
  // The program's collector; the first call starts it and the reporting
  // client with `app_key`.
  static EventCollector& Get(const std::string& app_key) {
    static EventCollector c(app_key);
    return c;
  }

  // The next `count` events, in the order they were reported.
  std::vector<nlohmann::json> Take(size_t count) {
    std::vector<nlohmann::json> all;
    report::testing::WaitUntil([&] {
      all = report::testing::ReadJsonLines(out_);
      return all.size() >= taken_ + count;
    });
    std::sort(all.begin(), all.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return std::stoll(a["params"]["seq"].get<std::string>()) < std::stoll(b["params"]["seq"].get<std::string>());
    });
    std::vector<nlohmann::json> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())), all.end());
    taken_ = all.size();
    return fresh;
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  explicit EventCollector(const std::string& app_key) {
    const auto& keys = report::testing::UseSharedServiceKey();
    out_ = dir_ / "collected.jsonl";
    try {
      server_ = std::make_unique<velmora::testing::DevServer>(
          std::vector<std::string>{"--collector-port=0", "--collector-private-key=" + keys.private_path,
                                   "--collector-out=" + out_.string()},
          dir_ / "requests.log");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return;
    }
    velmora::testing::SetEnv("VELMORA_REPORT_HOST", "127.0.0.1");
    velmora::testing::SetEnv("VELMORA_REPORT_PORT", std::to_string(server_->collector_port()));
    report::KelvoConfig kelvo;
    kelvo.app_key = app_key;
    kelvo.data_dir = (dir_ / "db").string();
    std::filesystem::create_directories(kelvo.data_dir);
    report::KelvoClient::InitSDK(kelvo);
  }

  velmora::testing::TempDir dir_;
  std::filesystem::path out_;
  std::unique_ptr<velmora::testing::DevServer> server_;
  size_t taken_ = 0;
};

}  // namespace velmora::ui::testing

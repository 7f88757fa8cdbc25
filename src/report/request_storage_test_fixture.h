#pragma once
// The event store tests' fixture: a store in a temporary folder under a key
// of the test's own, requests made without packing (the factory gives no
// uploader, which is all the store needs), and parked rows written directly.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "report/kelvo_request.h"
#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "support/temp_dir.h"

namespace velmora::report::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { UseSharedServiceKey(); }
  static RequestPtr Make(std::string code, ParamMap params) {
    return std::make_shared<KelvoRequest>("KEY", std::move(code), std::move(params), nullptr);
  }
  // Unique per test: instance locks are named after the key.
  std::string Key() const { return "STORE" + dir_.path().filename().string(); }

  std::unique_ptr<RequestStorage> Open(const std::string& key) {
    auto s = std::make_unique<RequestStorage>(&StoreFixture::Make);
    EXPECT_TRUE(s->Init(dir_.path().string(), key));
    return s;
  }

  // Inserts a parked row directly.
  void AddRow(SQLite::Database& db, int priority, int report_count, int64_t failed_ago_s,
              const std::string& content = R"({"k":"v"})") {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    SQLite::Statement s(db,
                        "INSERT INTO kelvo_events (event_code, priority, report_count, "
                        "event_time, event_content, last_upload_failed_time, running) "
                        "VALUES ('e', ?, ?, 5, ?, ?, 0)");
    s.bind(1, priority);
    s.bind(2, report_count);
    s.bind(3, content);
    s.bind(4, failed_ago_s < 0 ? int64_t{0} : now - failed_ago_s);
    s.exec();
  }

  velmora::testing::TempDir dir_;
};

}  // namespace velmora::report::testing

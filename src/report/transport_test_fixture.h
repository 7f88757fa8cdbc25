/*
 * Lets a test run a manager and its service in one process and look at both ends. Settings points
 * a two-worker manager at a port and a temporary directory, StartCollector runs the service there,
 * and Report feeds packed events in. Rows and Collected then read the files each side leaves.
 * SetUp obtains the shared key before any of this, since packing and the collector depend on it.
 */
#pragma once
// The transport manager's tests share this: a collector on loopback, settings
// for a manager on a temporary store, and reading back the store and what the
// collector received.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "report/transport_mgr.h"
#include "report/wire/collector_service.h"
#include "support/temp_dir.h"

namespace velmora::report::testing {

using velmora::testing::TempDir;
using wire::CollectorMode;

inline const wire::testing::TestKeyPair& ProcessKeys() { return UseSharedServiceKey(); }

// A loopback port with nothing listening on it.
inline uint16_t ClosedPort() {
  // Binding with port 0 makes the system choose a free one, which getsockname then reports.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ProcessKeys(); }

  bool StartCollector(CollectorMode mode) { return StartCollector(collector_, mode); }
  bool StartCollector(wire::CollectorService& collector, CollectorMode mode) {
    wire::CollectorConfig c;
    c.private_key_path = ProcessKeys().private_path;
    c.out_path = (dir_ / "collected.jsonl").string();
    c.mode = mode;
    std::string error;
    const bool ok = collector.Start(c, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  TransportSettings Settings(uint16_t port) {
    TransportSettings s;
    // Keeps the databases of test processes apart, as their path depends on app_key.
    s.app_key = "TRANSPORT" + std::to_string(getpid());
    s.data_dir = dir_.path().string();
    s.host = "127.0.0.1";
    s.port = port;
    s.workers = 2;
    return s;
  }

  std::filesystem::path Db(const TransportSettings& s) {
    return RequestStorage::DatabasePath(s.data_dir, s.app_key);
  }
  int64_t Rows(const TransportSettings& s, const std::string& where = "1") {
    return QueryInt(Db(s), "SELECT COUNT(*) FROM kelvo_events WHERE " + where);
  }
  std::vector<nlohmann::json> Collected() { return ReadJsonLines(dir_ / "collected.jsonl"); }

  static void Report(TransportMgr& mgr, int n, const std::string& code = "dt_imp") {
    for (int i = 0; i < n; ++i) {
      auto r = mgr.MakeRequest(code, {{"n", std::to_string(i)}, {"report_count", "0"}});
      // A failed ASSERT leaves only this helper, so the calling test still runs on.
      ASSERT_FALSE(r->body.empty()) << "packing works with the test key";
      mgr.Enqueue(std::move(r));
    }
  }

  // Must stay ahead of collector_: members are destroyed in reverse order, and the collector's
  // output file lies in this directory.
  TempDir dir_;
  wire::CollectorService collector_;
};

}  // namespace velmora::report::testing

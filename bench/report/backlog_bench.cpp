// Backlog benchmark: how fast stored events drain once the service is up, how
// many reach it twice, and whether a short run after an offline run sends
// that run's events before it exits.
//
// The service is the devserver's collector on loopback, answering every
// upload with "accepted" and writing each event it receives as one line.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "report/transport_mgr.h"
#include "report/wire/collector_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace velmora::report;

// RequestStorage::DatabasePath is derived from the directory and the key, so StoreParked and the
// manager that drains its rows must be given the same pair.
TransportSettings Settings(const std::string& dir, const std::string& key, uint16_t port) {
  TransportSettings s;
  s.app_key = key;
  s.data_dir = dir;
  s.host = "127.0.0.1";
  s.port = port;
  return s;
}

// `n` events parked in the store, as offline runs leave them.
void StoreParked(const TransportSettings& s, int n) {
  // The store takes a factory that makes a request out of an event code and its parameters;
  // requests made here carry no callback object, hence the nullptr.
  RequestStorage store([](std::string code, ParamMap params) {
    return std::make_shared<KelvoRequest>("KEY", std::move(code), std::move(params), nullptr);
  });
  if (!store.Init(s.data_dir, s.app_key)) std::exit(2);
  // Rows are written in batches of at most 1000: n = 2500 gives batches starting at 0, 1000 and
  // 2000, and std::min cuts the last one to 500.
  for (int begin = 0; begin < n; begin += 1000) {
    std::vector<RequestPtr> rows;
    for (int i = begin; i < std::min(n, begin + 1000); ++i)
      rows.push_back(std::make_shared<KelvoRequest>(
          "KEY", "dt_imp",
          ParamMap{{"n", std::to_string(i)}, {"card_id", "install_start_card"},
                   {"log_id", std::string(36, 'A')}, {"A3", std::string(32, 'a')}},
          nullptr));
    store.RecordRequests(rows, 0);
  }
}

// Events received per "n" value.
std::map<std::string, int> Received(const std::filesystem::path& file) {
  std::map<std::string, int> seen;
  // operator[] starts a new key at 0, so each value is the number of times that event arrived and
  // the map's size is the number of distinct events.
  for (const auto& line : testing::ReadJsonLines(file)) ++seen[line["params"]["n"].get<std::string>()];
  return seen;
}

bool StartCollector(wire::CollectorService& c, const std::filesystem::path& out) {
  wire::CollectorConfig config;
  config.private_key_path = testing::UseSharedServiceKey().private_path;
  config.out_path = out.string();
  std::string error;
  if (c.Start(config, error)) return true;
  std::fprintf(stderr, "collector: %s\n", error.c_str());
  return false;
}

int Drain(const std::string& dir, int n) {
  // The size is part of the key, so a backlog of 1000 gets its own database and its own output
  // file under BENCHBACKLOG1000.
  const std::string key = "BENCHBACKLOG" + std::to_string(n);
  const auto out = std::filesystem::path(dir) / (key + ".jsonl");
  wire::CollectorService collector;
  if (!StartCollector(collector, out)) return 1;
  // The port can be asked for only once the collector has started.
  const auto s = Settings(dir, key, collector.port());
  // The local store in StoreParked is destroyed on return, before the manager opens the same
  // database.
  StoreParked(s, n);
  const auto db = RequestStorage::DatabasePath(dir, key);

  // The clock starts after parking but before the manager exists, so its start-up counts towards
  // the drain time.
  const auto start = Clock::now();
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  // An empty table is the sign that the backlog is drained. The 50 ms pause between queries also
  // limits how exact the measured time can be.
  while (testing::QueryInt(db, "SELECT COUNT(*) FROM kelvo_events") != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  // The manager stops first, while the collector can still answer it; the output file is read only
  // after both have stopped.
  mgr.Stop();
  collector.Stop();

  const auto seen = Received(out);
  int twice = 0;
  // This adds up the surplus deliveries: an event received three times adds 2, one received once
  // adds 0.
  for (const auto& [n_value, count] : seen) twice += count - 1;
  std::printf("backlog of %6d stored events: drained in %7.1f s (%5.0f events/s), %zu distinct "
              "received, %d received more than once, %d workers\n",
              n, took, n / took, seen.size(), twice, static_cast<int>(WorkerPool::DefaultThreads()));
  std::fflush(stdout);
  // Only lost events fail the run; repeated deliveries are reported but do not change the result.
  return seen.size() == static_cast<size_t>(n) ? 0 : 1;
}

// An offline run stores its events; the next run is a short one (start,
// two events, stop at once), as a headless install is.
int ShortRunAfterOffline(const std::string& dir) {
  const std::string key = "BENCHSHORTRUN001";
  const auto out = std::filesystem::path(dir) / (key + ".jsonl");
  auto s = Settings(dir, key, 1);  // port 1: nothing listens, the service is down
  {
    // The inner scope destroys this manager before the next one opens the same database.
    TransportMgr offline;
    offline.Configure(s);
    offline.Start();
    for (int i = 0; i < 2; ++i)
      offline.Enqueue(offline.MakeRequest("dt_error", {{"n", "offline" + std::to_string(i)}}));
    offline.Stop();
  }
  const auto db = RequestStorage::DatabasePath(dir, key);
  // Counted between the two runs, this is the number the short run is measured against.
  const auto stored = testing::QueryInt(db, "SELECT COUNT(*) FROM kelvo_events");

  wire::CollectorService collector;
  if (!StartCollector(collector, out)) return 1;
  // Only the port changes. Key and directory stay the same, so the second manager finds the rows
  // the first one left.
  s.port = collector.port();
  const auto start = Clock::now();
  {
    TransportMgr online;
    online.Configure(s);
    online.Start();
    for (int i = 0; i < 2; ++i)
      online.Enqueue(online.MakeRequest("dt_error", {{"n", "online" + std::to_string(i)}}));
    // Stop is inside the timed span, so whatever it does before returning is part of the reported
    // time.
    online.Stop();
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  collector.Stop();
  const auto seen = Received(out);
  int offline = 0;
  // rfind with position 0 is a prefix test. It counts map keys, so an event delivered twice still
  // counts once, and the "online" events do not match.
  for (const auto& [n_value, count] : seen) offline += n_value.rfind("offline", 0) == 0;
  std::printf("short run after an offline run: %lld stored by the offline run, %d of them and "
              "%zu events in all delivered before the short run ended (%.2f s from start to "
              "stop), %lld rows left\n",
              static_cast<long long>(stored), offline, seen.size(), took,
              static_cast<long long>(testing::QueryInt(db, "SELECT COUNT(*) FROM kelvo_events")));
  std::fflush(stdout);
  return offline == stored ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/velmora-backlog-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("VELMORA_PREFIX", (dir + "/prefix").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  testing::UseSharedServiceKey();
  int failed = ShortRunAfterOffline(dir);
  // Each step returns 0 or 1, so one failure makes the exit code 1 while the remaining sizes still
  // run. Without arguments only the short run is measured.
  for (int i = 1; i < argc; ++i) failed |= Drain(dir, std::atoi(argv[i]));
  std::filesystem::remove_all(dir);
  return failed;
}

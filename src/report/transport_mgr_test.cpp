/*
 * Runs a TransportMgr against a collector on loopback, or against a stub uploader, and checks what
 * was delivered and what stays in the store. A typical test builds settings, calls Configure and
 * then Start, hands events in through Report or Enqueue, and polls with WaitUntil, because uploads
 * run on the manager's workers. Rows reads the database file and Collected the collector's output
 * file, so results are judged from outside the manager.
 */
#include "report/transport_mgr.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "report/wire/collector_service.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TempDir;
using wire::CollectorMode;

const wire::testing::TestKeyPair& ProcessKeys() { return testing::UseSharedServiceKey(); }

// A loopback port with nothing listening on it.
uint16_t ClosedPort() {
  // sin_port stays 0, so bind picks a free port and getsockname reads back which one. The socket
  // never listens and is closed, so connections are refused as long as nobody else binds the port.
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
  // The shared key must be in place before a test packs its first request; the collector is given
  // the private half of the same pair.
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
    // Returned as well as expected, so that a test can stop with ASSERT_TRUE instead of running on
    // without a service.
    return ok;
  }

  TransportSettings Settings(uint16_t port) {
    TransportSettings s;
    // The database path is derived from app_key, so the process id keeps test processes apart.
    s.app_key = "TRANSPORT" + std::to_string(getpid());
    s.data_dir = dir_.path().string();
    s.host = "127.0.0.1";
    s.port = port;
    // Tests count on exactly two workers, for the peak of uploads at once and for the number of
    // events in flight.
    s.workers = 2;
    return s;
  }

  std::filesystem::path Db(const TransportSettings& s) {
    return RequestStorage::DatabasePath(s.data_dir, s.app_key);
  }
  // The default condition "1" is true for every row, so it counts the whole table.
  int64_t Rows(const TransportSettings& s, const std::string& where = "1") {
    return testing::QueryInt(Db(s), "SELECT COUNT(*) FROM kelvo_events WHERE " + where);
  }
  std::vector<nlohmann::json> Collected() { return testing::ReadJsonLines(dir_ / "collected.jsonl"); }

  static void Report(TransportMgr& mgr, int n, const std::string& code = "dt_imp") {
    for (int i = 0; i < n; ++i) {
      // n tells the events apart at the collector. report_count starts at "0" and is raised on
      // later attempts.
      auto r = mgr.MakeRequest(code, {{"n", std::to_string(i)}, {"report_count", "0"}});
      ASSERT_FALSE(r->body.empty()) << "packing works with the test key";
      mgr.Enqueue(std::move(r));
    }
  }

  // Declared before the collector, so the directory is removed only after the collector writing
  // into it has been destroyed.
  TempDir dir_;
  wire::CollectorService collector_;
};

TEST_F(TransportTest, AcceptedEventsAreDeliveredAndDeleted) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  ASSERT_TRUE(mgr.has_storage());
  Report(mgr, 5);
  EXPECT_TRUE(testing::WaitUntil([&] { return Collected().size() == 5; }));
  // The collector's line can appear before the manager has handled the answer, so the row's
  // deletion needs its own wait.
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }));
  mgr.Stop();
  std::set<std::string> seen;
  for (const auto& line : Collected()) {
    EXPECT_EQ(line["app_key"], s.app_key);
    EXPECT_EQ(line["event_code"], "dt_imp");
    seen.insert(line["params"]["n"].get<std::string>());
  }
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(TransportTest, EmptyAndUndecodableAnswersCountAsDelivered) {
  for (CollectorMode mode : {CollectorMode::kEmpty, CollectorMode::kUndecodable}) {
    TempDir data;
    wire::CollectorService collector;
    ASSERT_TRUE(StartCollector(collector, mode));
    auto s = Settings(collector.port());
    s.data_dir = data.path().string();
    TransportMgr mgr;
    mgr.Configure(s);
    mgr.Start();
    Report(mgr, 3);
    // An empty table could also mean that nothing was stored yet, so the uploads are awaited
    // first. Both rounds name the same output file, hence the count from this round's own
    // collector.
    EXPECT_TRUE(testing::WaitUntil([&] { return collector.uploads_decoded() == 3; }));
    EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; })) << static_cast<int>(mode);
    mgr.Stop();
    EXPECT_EQ(collector.uploads_decoded(), 3) << "one attempt each";
  }
}

TEST_F(TransportTest, RejectedEventMakesThreeAttemptsThenParks) {
  ASSERT_TRUE(StartCollector(CollectorMode::kReject));
  auto s = Settings(collector_.port());
  s.load_interval = 60s;  // no reload within this test
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 1);
  // running=0 marks a parked row, so this wait ends only after the third rejection has been
  // recorded.
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s, "running=0 AND report_count=3") == 1; }));
  mgr.Stop();
  const auto lines = Collected();
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i)  // each upload carries the number of earlier attempts
    EXPECT_EQ(lines[i]["params"]["report_count"], std::to_string(i));
  EXPECT_GT(testing::QueryInt(Db(s), "SELECT last_upload_failed_time FROM kelvo_events"), 0);
}

TEST_F(TransportTest, ServiceThatNeverAnswersParksAndRetriesWithGrowingCount) {
  ASSERT_TRUE(StartCollector(CollectorMode::kHang));
  auto s = Settings(collector_.port());
  s.load_interval = 1s;  // shortened so that a reload happens within the test
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 1);
  // Three attempts of a 3 s receive time-out each, parked, then loaded again.
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s, "report_count >= 4") == 1; }, 25s));
  mgr.Stop();
  const auto lines = Collected();
  // At least four, because a fifth attempt may have begun before Stop.
  ASSERT_GE(lines.size(), 4u);
  // Index 3 is the first upload after the reload. Carrying 3 shows that the count survived parking
  // instead of starting again at 0.
  EXPECT_EQ(lines[3]["params"]["report_count"], "3");
}

// An uploader that never touches the network, counting uploads at once.
struct ConcurrencyProbe {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  std::atomic<int> total{0};
};
class SlowUploader : public KelvoUploader {
 public:
  explicit SlowUploader(ConcurrencyProbe& p) : p_(p) {}
  bool Upload(const std::string&, uint16_t, const Bytes&, Bytes& answer) override {
    // n is this thread's own view of the uploads now running, itself included: 1 when alone, 2
    // when it joins another.
    const int n = ++p_.now;
    int peak = p_.peak;
    // A failed exchange reloads peak with the current value, so a thread with n=1 that finds 2
    // there leaves the loop instead of lowering the maximum.
    while (n > peak && !p_.peak.compare_exchange_weak(peak, n)) {
    }
    // Long enough for uploads on different workers to overlap; otherwise the peak could stay at 1.
    std::this_thread::sleep_for(50ms);
    --p_.now;
    ++p_.total;
    answer.clear();  // empty answer: delivered
    return true;
  }

 private:
  ConcurrencyProbe& p_;
};

TEST_F(TransportTest, AtMostNUploadsRunAtOnce) {
  ConcurrencyProbe probe;
  auto s = Settings(ClosedPort());
  // The factory replaces the network uploader, so the closed port is not contacted. All uploaders
  // share one probe, which is declared before the manager and so outlives it.
  s.uploader_factory = [&probe] { return std::make_shared<SlowUploader>(probe); };
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 12);
  EXPECT_TRUE(testing::WaitUntil([&] { return probe.total == 12; }));
  mgr.Stop();
  // Exactly 2: a higher peak would break the limit, and 1 would mean the workers took turns.
  EXPECT_EQ(probe.peak, 2);
  EXPECT_EQ(Rows(s), 0);
}

TEST_F(TransportTest, StopIsBoundedByWaitAndRunningUploads) {
  ASSERT_TRUE(StartCollector(CollectorMode::kHang));
  auto s = Settings(collector_.port());
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 4);
  std::this_thread::sleep_for(500ms);  // two uploads now wait for an answer
  const auto start = std::chrono::steady_clock::now();
  mgr.Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  // stop_wait_ms, then the uploads begun before Stop end by their 3 s receive
  // time-out; a generous margin keeps a loaded machine from failing this.
  EXPECT_LT(took, 1000ms + 3000ms + 2000ms);
  EXPECT_GE(took, 900ms) << "the drain waited for the hanging uploads";
  // Two events were in flight and two still queued; all four must keep their rows.
  EXPECT_EQ(Rows(s), 4) << "nothing delivered, nothing lost";
}

TEST_F(TransportTest, EventsOfAKilledProcessAreDeliveredByTheNextRun) {
  auto s = Settings(ClosedPort());  // the service is down
  // s was built before the fork, so the child writes to the store this process reads, although
  // app_key contains a process id. This test starts its collector only later, since a forked child
  // keeps just the calling thread.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TransportMgr mgr;
    mgr.Configure(s);
    mgr.Start();
    Report(mgr, 6);
    for (;;) pause();  // killed by the parent
  }
  // Killed only once every event is in the store (queued, retried or parked).
  const bool stored = testing::WaitUntil([&] { return Rows(s) == 6; });
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(stored);

  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  // Only the port changes; the same data_dir and app_key lead the next manager to the rows left
  // behind.
  s.port = collector_.port();
  TransportMgr next;
  next.Configure(s);
  next.Start();
  // The first load comes about 5 s after the start.
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }, 30s));
  next.Stop();
  std::set<std::string> seen;
  for (const auto& line : Collected()) seen.insert(line["params"]["n"].get<std::string>());
  EXPECT_EQ(seen.size(), 6u);
}

TEST_F(TransportTest, WithoutStorageEventsLiveInMemory) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  s.use_storage = false;
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  EXPECT_FALSE(mgr.has_storage());
  Report(mgr, 2);
  // Delivery has to be seen before Stop: with no store, StoreAtExit counts undelivered events as
  // lost.
  EXPECT_TRUE(testing::WaitUntil([&] { return Collected().size() == 2; }));
  mgr.Stop();
  EXPECT_FALSE(std::filesystem::exists(Db(s)));
}

TEST_F(TransportTest, EventsBeyondTheInMemoryLimitWaitInTheStore) {
  auto s = Settings(ClosedPort());
  std::atomic<bool> release{false};
  // Holds each upload until released, so the send queue cannot drain while the rows are counted.
  class Gate : public KelvoUploader {
   public:
    explicit Gate(std::atomic<bool>& r) : r_(r) {}
    bool Upload(const std::string&, uint16_t, const Bytes&, Bytes&) override {
      while (!r_) std::this_thread::sleep_for(5ms);
      return true;
    }
    std::atomic<bool>& r_;
  };
  s.uploader_factory = [&release] { return std::make_shared<Gate>(release); };
  s.load_interval = 60s;
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  const int n = static_cast<int>(TransportMgr::kMaxQueuedInMemory) + 50;
  Report(mgr, n);
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == n; }));
  // Held in memory: the send queue plus the two uploads in flight; the rest is parked.
  EXPECT_LE(Rows(s, "running=1"), static_cast<int64_t>(TransportMgr::kMaxQueuedInMemory) + 2);
  // Of the 50 events beyond the limit, two may fit in because the workers took two out of the
  // queue, which leaves at least 48 parked.
  EXPECT_GE(Rows(s, "running=0"), 48);
  // Must come before Stop, as a worker inside Gate::Upload loops until this is set.
  release = true;
  mgr.Stop();
}

// Random letters do not compress: a value of this size cannot fit the
// frame's 16-bit length once packed.
std::string Incompressible(size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(7);
  std::string text(size, ' ');
  // 64 equally likely letters carry 6 bits each, so 120000 of them hold about 90000 bytes of
  // information, above the 65535 a 16-bit length can express. The fixed seed gives the same text
  // on every run.
  for (char& c : text) c = kAlphabet[random() % 64];
  return text;
}

// Events as Report hands them over are packed by the manager: those beyond
// the in-memory limit are parked unpacked and packed when loaded; either way
// the service gets every parameter. An event too long for the frame is
// dropped, whether it would have been queued or parked, and never stored.
TEST_F(TransportTest, ReportedEventsArePackedByTheManager) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  s.load_interval = 100ms;
  // With 16 events against a limit of 4, some can be parked and loaded again, which the short load
  // interval makes quick.
  s.max_queued_in_memory = 4;
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  const int n = 16;
  for (int i = 0; i < n; ++i) {
    // One oversized event comes while the queue still has room, the other near the end, when the
    // limit may have been reached.
    if (i == 1 || i == n - 2) {
      mgr.Enqueue(ReportedEvent{"too_big", FlatParams({{"blob", Incompressible(120000)}}), 1});
    }
    const ParamMap params = {{"n", std::to_string(i)}, {"empty", ""}, {"text", "\xE5\xAE\x89"}};
    mgr.Enqueue(ReportedEvent{"dt_imp", FlatParams(params), 1'700'000'000'000 + i});
  }
  EXPECT_TRUE(testing::WaitUntil([&] { return Collected().size() >= static_cast<size_t>(n); },
                                 std::chrono::seconds(30)));
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }));
  mgr.Stop();
  std::set<int> seen;
  for (const auto& line : Collected()) {
    // Also fails if a too_big event got through.
    ASSERT_EQ(line["event_code"], "dt_imp");
    EXPECT_EQ(line["params"]["empty"], "");
    EXPECT_EQ(line["params"]["text"], "\xE5\xAE\x89");
    seen.insert(std::stoi(line["params"]["n"].get<std::string>()));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(n));
  // Sixteen distinct numbers in sixteen lines rule out both a missing event and a repeated one.
  EXPECT_EQ(Collected().size(), static_cast<size_t>(n)) << "each event delivered once";
}

}  // namespace
}  // namespace velmora::report

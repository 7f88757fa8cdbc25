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
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "report/report_test_support.h"
#include "report/transport_test_fixture.h"
#include "report/request_storage.h"
#include "report/wire/collector_service.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TempDir;
using wire::CollectorMode;
using testing::ClosedPort;
using testing::TransportTest;

// The collector these tests talk to is the Linux service (the Windows build
// uploads to it through tests/windows/upload_to_collector_test.sh).
class TransportToLinuxCollector : public TransportTest {
 protected:
  // For a store that another program locks: the service is down, so every
  // event stays; a short busy time-out; no reload.
  TransportSettings LockedStoreSettings(const TempDir& data) {
    auto s = Settings(ClosedPort());
    s.data_dir = data.path().string();
    s.store_busy_ms = 100;
    s.load_interval = 60s;
    return s;
  }
};

TEST_F(TransportToLinuxCollector, AcceptedEventsAreDeliveredAndDeleted) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  ASSERT_TRUE(mgr.has_storage());
  Report(mgr, 5);
  EXPECT_TRUE(testing::WaitUntil([&] { return Collected().size() == 5; }));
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

// Only an answer that decodes says the service took the event. Silence, noise
// and an answer that announces more than it sends are failed attempts: three,
// then the event is parked, and a later run delivers it to a service that
// answers.
TEST_F(TransportToLinuxCollector, AnswersThatAreNoAnswerAreFailedAttempts) {
  for (CollectorMode mode : {CollectorMode::kEmpty, CollectorMode::kUndecodable,
                             CollectorMode::kRandom, CollectorMode::kHugeLength}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir data;
    wire::CollectorService collector;
    ASSERT_TRUE(StartCollector(collector, mode));
    auto s = Settings(collector.port());
    s.data_dir = data.path().string();
    s.load_interval = 60s;  // no reload within this run
    {
      TransportMgr mgr;
      mgr.Configure(s);
      mgr.Start();
      Report(mgr, 2);
      EXPECT_TRUE(
          testing::WaitUntil([&] { return Rows(s, "running=0 AND report_count=3") == 2; }));
      mgr.Stop();
    }
    EXPECT_EQ(collector.uploads_decoded(), 6) << "three attempts each";
    EXPECT_EQ(Rows(s), 2) << "nothing deleted";

    collector.set_mode(CollectorMode::kAccept);
    TransportMgr next;
    next.Configure(s);
    next.Start();
    EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }));
    next.Stop();
    EXPECT_EQ(collector.uploads_decoded(), 8);
  }
}

TEST_F(TransportToLinuxCollector, RejectedEventMakesThreeAttemptsThenParks) {
  ASSERT_TRUE(StartCollector(CollectorMode::kReject));
  auto s = Settings(collector_.port());
  s.load_interval = 60s;  // no reload within this test
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 1);
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s, "running=0 AND report_count=3") == 1; }));
  mgr.Stop();
  const auto lines = Collected();
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i)  // each upload carries the number of earlier attempts
    EXPECT_EQ(lines[i]["params"]["report_count"], std::to_string(i));
  EXPECT_GT(testing::QueryInt(Db(s), "SELECT last_upload_failed_time FROM kelvo_events"), 0);
}

TEST_F(TransportToLinuxCollector, ServiceThatNeverAnswersParksAndRetriesWithGrowingCount) {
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
  ASSERT_GE(lines.size(), 4u);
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
    const int n = ++p_.now;
    int peak = p_.peak;
    while (n > peak && !p_.peak.compare_exchange_weak(peak, n)) {
    }
    std::this_thread::sleep_for(50ms);
    --p_.now;
    ++p_.total;
    answer = testing::AcceptedAnswer();
    return true;
  }

 private:
  ConcurrencyProbe& p_;
};

TEST_F(TransportToLinuxCollector, AtMostNUploadsRunAtOnce) {
  ConcurrencyProbe probe;
  auto s = Settings(ClosedPort());
  s.uploader_factory = [&probe] { return std::make_shared<SlowUploader>(probe); };
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 12);
  EXPECT_TRUE(testing::WaitUntil([&] { return probe.total == 12; }));
  mgr.Stop();
  EXPECT_EQ(probe.peak, 2);
  EXPECT_EQ(Rows(s), 0);
}

// A service that never answers, and one that sends a byte now and then so
// that no receive ever times out: Stop gives up on the running uploads once
// its time at exit is over, and the events stay stored.
TEST_F(TransportToLinuxCollector, StopIsBoundedByWaitAndRunningUploads) {
  for (CollectorMode mode : {CollectorMode::kHang, CollectorMode::kTrickle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir data;
    wire::CollectorService collector;
    ASSERT_TRUE(StartCollector(collector, mode));
    auto s = Settings(collector.port());
    s.data_dir = data.path().string();
    s.exit_delivery_ms = 1000;
    TransportMgr mgr;
    mgr.Configure(s);
    mgr.Start();
    Report(mgr, 4);
    // Two uploads now wait on the service.
    ASSERT_TRUE(testing::WaitUntil([&] { return collector.uploads_decoded() >= 2; }));
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    mgr.Stop();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms) << "the drain waited for the uploads";
    // The uploads begun before Stop were given up, not timed out: their 6 s
    // limit never came, so nothing about a time-out was printed for them.
    if (mode == CollectorMode::kTrickle) {
      EXPECT_EQ(printed.find("error: 110"), std::string::npos);
    }
    EXPECT_EQ(Rows(s), 4) << "nothing delivered, nothing lost";
  }
}

TEST_F(TransportToLinuxCollector, EventsOfAKilledProcessAreDeliveredByTheNextRun) {
  auto s = Settings(ClosedPort());  // the service is down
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
  s.port = collector_.port();
  TransportMgr next;
  next.Configure(s);
  next.Start();
  // A store with waiting rows is loaded at start-up.
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }, 30s));
  next.Stop();
  std::set<std::string> seen;
  for (const auto& line : Collected()) seen.insert(line["params"]["n"].get<std::string>());
  EXPECT_EQ(seen.size(), 6u);
}

// A folder where the store belongs: the run's events are stored all the same
// (the folder is moved aside), and the next run delivers them.
TEST_F(TransportToLinuxCollector, AFolderAtTheStoreNameLosesNoEvent) {
  auto s = Settings(ClosedPort());  // the service is down
  s.load_interval = 60s;
  std::filesystem::create_directories(Db(s) / "inside");
  {
    TransportMgr mgr;
    mgr.Configure(s);
    mgr.Start();
    ASSERT_TRUE(mgr.has_storage());
    Report(mgr, 3);
    EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s, "report_count=3") == 3; }));
    mgr.Stop();
  }
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  s.port = collector_.port();
  TransportMgr next;
  next.Configure(s);
  next.Start();
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }));
  next.Stop();
  std::set<std::string> seen;
  for (const auto& line : Collected()) seen.insert(line["params"]["n"].get<std::string>());
  EXPECT_EQ(seen.size(), 3u);
}

// Another program holds the store past the busy time-out. Events reported
// meanwhile, queued ones and ones beyond the in-memory limit alike, wait in
// memory and are stored once it lets go.
TEST_F(TransportToLinuxCollector, EventsReportedWhileTheStoreIsLockedAreStoredLater) {
  auto s = LockedStoreSettings(dir_);
  s.max_queued_in_memory = 2;
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  ASSERT_TRUE(mgr.has_storage());
  testing::StoreLock lock(Db(s));
  Report(mgr, 6);
  std::this_thread::sleep_for(1s);  // rounds that find the store locked
  EXPECT_EQ(Rows(s), 0);
  lock.Release();
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 6; }));
  mgr.Stop();
  EXPECT_EQ(Rows(s), 6);
}

// The store is locked when the program ends. What waits in memory is stored
// if the store lets go within the time at exit; only past it are the events
// lost (and that is logged).
TEST_F(TransportToLinuxCollector, AtExitALockedStoreIsWaitedForWithinTheTimeAtExit) {
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> released_after;  // none: after Stop
    int64_t rows;
  } cases[] = {
      {"released within the time at exit", 400ms, 4},
      {"held past it", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    auto s = LockedStoreSettings(data);
    s.exit_delivery_ms = 1500;
    TransportMgr mgr;
    mgr.Configure(s);
    mgr.Start();
    testing::StoreLock lock(Db(s));
    Report(mgr, 4);
    std::thread release;
    if (c.released_after) {
      release = std::thread([&lock, after = *c.released_after] {
        std::this_thread::sleep_for(after);
        lock.Release();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    mgr.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "bounded, not hanging";
    if (release.joinable()) release.join();
    lock.Release();
    EXPECT_EQ(Rows(s), c.rows);
  }
}

TEST_F(TransportToLinuxCollector, WithoutStorageEventsLiveInMemory) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  s.use_storage = false;
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  EXPECT_FALSE(mgr.has_storage());
  Report(mgr, 2);
  EXPECT_TRUE(testing::WaitUntil([&] { return Collected().size() == 2; }));
  mgr.Stop();
  EXPECT_FALSE(std::filesystem::exists(Db(s)));
}

TEST_F(TransportToLinuxCollector, EventsBeyondTheInMemoryLimitWaitInTheStore) {
  auto s = Settings(ClosedPort());
  std::atomic<bool> release{false};
  class Gate : public KelvoUploader {
   public:
    explicit Gate(std::atomic<bool>& r) : r_(r) {}
    bool Upload(const std::string&, uint16_t, const Bytes&, Bytes& answer) override {
      while (!r_) std::this_thread::sleep_for(5ms);
      answer = testing::AcceptedAnswer();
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
  EXPECT_GE(Rows(s, "running=0"), 48);
  release = true;
  mgr.Stop();
}

// Random letters do not compress: a value of this size cannot fit the
// frame's 16-bit length once packed.
std::string Incompressible(size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(7);
  std::string text(size, ' ');
  for (char& c : text) c = kAlphabet[random() % 64];
  return text;
}

// Events as Report hands them over are packed by the manager: those beyond
// the in-memory limit are parked unpacked and packed when loaded; either way
// the service gets every parameter. An event too long for the frame, whether
// it would have been queued or parked, is delivered too, its long value cut
// to fit and the cut named.
TEST_F(TransportToLinuxCollector, ReportedEventsArePackedByTheManager) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  s.load_interval = 100ms;
  s.max_queued_in_memory = 4;
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  const int n = 16;
  const std::string blob = Incompressible(120000);
  for (int i = 0; i < n; ++i) {
    if (i == 1 || i == n - 2) {
      mgr.Enqueue(ReportedEvent{"too_big", FlatParams({{"blob", blob}, {"n", std::to_string(i)}}), 1});
    }
    const ParamMap params = {{"n", std::to_string(i)}, {"empty", ""}, {"text", "\xE5\xAE\x89"}};
    mgr.Enqueue(ReportedEvent{"dt_imp", FlatParams(params), 1'700'000'000'000 + i});
  }
  const size_t total = n + 2;
  EXPECT_TRUE(testing::WaitUntil([&] { return Collected().size() >= total; },
                                 std::chrono::seconds(30)));
  EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }));
  mgr.Stop();
  std::set<int> seen;
  std::set<std::string> big_seen;
  for (const auto& line : Collected()) {
    if (line["event_code"] == "too_big") {
      const std::string got = line["params"]["blob"];
      ASSERT_GT(got.size(), 3u);
      EXPECT_LT(got.size(), blob.size());
      EXPECT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6") << "the cut is marked";
      EXPECT_EQ(got.substr(0, got.size() - 3), blob.substr(0, got.size() - 3));
      EXPECT_EQ(line["params"]["truncated_params"], "blob:120000");
      big_seen.insert(line["params"]["n"].get<std::string>());
      continue;
    }
    ASSERT_EQ(line["event_code"], "dt_imp");
    EXPECT_EQ(line["params"]["empty"], "");
    EXPECT_EQ(line["params"]["text"], "\xE5\xAE\x89");
    seen.insert(std::stoi(line["params"]["n"].get<std::string>()));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(n));
  EXPECT_EQ(big_seen, (std::set<std::string>{"1", std::to_string(n - 2)}));
  EXPECT_EQ(Collected().size(), total) << "each event delivered once";
}

}  // namespace
}  // namespace velmora::report

// The transport manager on a disk that fills up, fails or cannot be written,
// with the service out of reach: every event reported is delivered by a
// later run or counted as lost with its cause (never taken for a locked
// store). Uploaders here never touch the network; the one that "delivers"
// decodes each upload as the service would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "report/fault_vfs_test_support.h"
#include "report/report_test_support.h"
#include "report/request_storage.h"
#include "report/store_reserve.h"
#include "report/transport_mgr.h"
#include "report/wire/rsa_keys.h"
#include "report/wire/test_keys.h"
#include "report/wire/upload_decoder.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using namespace std::chrono_literals;
using testing::FaultVfs;
using velmora::testing::TempDir;

class Unreachable : public KelvoUploader {
 public:
  bool Upload(const std::string&, uint16_t, const Bytes&, Bytes&) override { return false; }
};

// What the service took: the "n" parameter of each event, decoded from the
// upload with the service's private key.
struct Received {
  std::mutex mutex;
  std::multiset<std::string> n;
  std::set<std::string> codes;
};

class Receiver : public KelvoUploader {
 public:
  explicit Receiver(Received& r) : r_(r) {}
  bool Upload(const std::string&, uint16_t, const Bytes& request, Bytes& answer) override {
    static const auto key =
        wire::RsaKey::LoadPrivatePem(wire::testing::SharedTestKeys().private_path);
    std::string error;
    const auto upload = wire::DecodeUpload(*key, request, error);
    if (!upload) return false;
    {
      std::lock_guard lock(r_.mutex);
      for (const auto& event : upload->request.events) {
        r_.codes.insert(event.event_code);
        for (const auto& [name, value] : event.params)
          if (name == "n") r_.n.insert(value);
      }
    }
    answer = testing::AcceptedAnswer();
    return true;
  }

 private:
  Received& r_;
};

class FullDiskTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseSharedServiceKey(); }

  TransportSettings Settings(const std::string& vfs) {
    TransportSettings s;
    s.app_key = "FULLDISK" + dir_.path().filename().string();
    s.data_dir = dir_.path().string();
    s.host = "127.0.0.1";
    s.workers = 2;
    s.store_vfs = vfs;
    s.load_interval = 60s;  // no reload within a run but the one at start-up
    return s;
  }
  std::filesystem::path Db(const TransportSettings& s) {
    return RequestStorage::DatabasePath(s.data_dir, s.app_key);
  }
  int64_t Rows(const TransportSettings& s) {
    return testing::QueryInt(Db(s), "SELECT COUNT(*) FROM kelvo_events");
  }
  static void Report(TransportMgr& mgr, const std::string& code, int n, size_t detail = 300) {
    mgr.Enqueue(ReportedEvent{
        code, FlatParams({{"n", std::to_string(n)}, {"detail", std::string(detail, 'd')}}), 1});
  }
  // A later run with room and the service up: delivers what the store holds.
  void DeliverStored(TransportSettings s, Received& received) {
    s.store_vfs.clear();
    s.uploader_factory = [&received] { return std::make_shared<Receiver>(received); };
    TransportMgr next;
    next.Configure(s);
    next.Start();
    EXPECT_TRUE(testing::WaitUntil([&] { return Rows(s) == 0; }, 60s));
    next.Stop();
    EXPECT_TRUE(next.losses().empty());
  }
  static size_t Lost(const TransportMgr& mgr) {
    size_t n = 0;
    for (const auto& loss : mgr.losses()) n += loss.count;
    return n;
  }

  TempDir dir_;
};

// The install's "start" is stored, then the disk fills and the install fails
// with the service out of reach: its failure event is stored in the room the
// store makes, and the next run delivers both.
TEST_F(FullDiskTransportTest, TheFailureEventOfARunThatFilledTheDiskIsDeliveredLater) {
  FaultVfs vfs("transport_fills", dir_.path());
  auto s = Settings(vfs.name());
  s.uploader_factory = [] { return std::make_shared<Unreachable>(); };
  {
    TransportMgr mgr;
    mgr.Configure(s);
    mgr.Start();
    ASSERT_TRUE(mgr.has_storage());
    Report(mgr, "start", 0);
    ASSERT_TRUE(testing::WaitUntil([&] { return Rows(s) == 1; }));
    vfs.FillUp();
    Report(mgr, "dt_error", 1);
    mgr.Stop();
    EXPECT_TRUE(mgr.losses().empty());
  }
  EXPECT_EQ(Rows(s), 2);
  Received received;
  DeliverStored(s, received);
  EXPECT_EQ(received.codes, (std::set<std::string>{"start", "dt_error"}));
}

// No room can be made at all: the failure event is lost, and the loss is
// counted for a full disk (the SDK log says so), not for a lock.
TEST_F(FullDiskTransportTest, WithoutAnyRoomTheLossIsCountedForAFullDisk) {
  FaultVfs vfs("transport_no_room", dir_.path());
  auto s = Settings(vfs.name());
  s.uploader_factory = [] { return std::make_shared<Unreachable>(); };
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  ASSERT_TRUE(mgr.has_storage());
  Report(mgr, "start", 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return Rows(s) == 1; }));
  vfs.SetCapacity(0);
  Report(mgr, "dt_error", 1);
  mgr.Stop();
  ASSERT_EQ(mgr.losses().size(), 1u);
  EXPECT_EQ(mgr.losses()[0].count, 1u);
  EXPECT_EQ(mgr.losses()[0].cause, StoreFault::kFull);
  EXPECT_TRUE(mgr.losses()[0].had_store);
  EXPECT_EQ(Rows(s), 1);
}

// No store could be opened (a read-only medium): what the service did not
// take by exit is counted, with the reason there was no store.
TEST_F(FullDiskTransportTest, WithoutAStoreUndeliveredEventsAreCountedWithTheReason) {
  FaultVfs vfs("transport_read_only", dir_.path());
  vfs.SetReadOnly(true);
  auto s = Settings(vfs.name());
  s.uploader_factory = [] { return std::make_shared<Unreachable>(); };
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  ASSERT_FALSE(mgr.has_storage());
  for (int i = 0; i < 3; ++i) Report(mgr, "dt_imp", i);
  mgr.Stop();
  ASSERT_EQ(mgr.losses().size(), 1u);
  EXPECT_EQ(mgr.losses()[0].count, 3u);
  EXPECT_EQ(mgr.losses()[0].cause, StoreFault::kReadOnly);
  EXPECT_FALSE(mgr.losses()[0].had_store);
}

// An event reported once the manager has stopped would sit in its queue for
// ever: it is counted (and logged) as lost instead.
TEST_F(FullDiskTransportTest, AnEventReportedAfterStopIsCountedLost) {
  auto s = Settings("");
  s.uploader_factory = [] { return std::make_shared<Unreachable>(); };
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, "dt_imp", 0);
  mgr.Stop();
  EXPECT_EQ(mgr.reported_after_stop(), 0u);
  Report(mgr, "dt_imp_end", 1);
  EXPECT_EQ(mgr.reported_after_stop(), 1u);
  EXPECT_TRUE(mgr.losses().empty());
  EXPECT_EQ(Rows(s), 1) << "the one reported before Stop waits in the store";
}

// The search for counter-examples to "every event reported is delivered or
// its loss counted with its cause": seeded runs on a disk that fills at a
// random moment, has a random amount of room from the start, fails writes
// and syncs at random, or is read-only; the service is out of reach, and a
// later run with room and the service up delivers what was kept.
TEST_F(FullDiskTransportTest, EveryEventIsDeliveredOrItsLossCountedWithItsCause) {
  constexpr int kSeeds = 24;
  for (int seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<uint32_t>(seed));
    TempDir dir;
    FaultVfs vfs("search_" + std::to_string(seed), dir.path());
    auto s = Settings(vfs.name());
    s.app_key = "SEARCH" + std::to_string(seed) + dir.path().filename().string();
    s.data_dir = dir.path().string();
    s.uploader_factory = [] { return std::make_shared<Unreachable>(); };
    const int mode = seed % 4;
    const int events = 20 + static_cast<int>(random() % 40);
    const int fill_after = static_cast<int>(random() % events);
    const bool random_io = mode == 2;
    if (mode == 1) vfs.SetCapacity(std::nullopt);
    if (random_io) vfs.SetRandomIoErrors(0.02 + (random() % 10) / 100.0, static_cast<uint32_t>(seed));
    if (mode == 3 && seed % 8 == 3) vfs.SetReadOnly(true);

    size_t lost = 0;
    {
      TransportMgr mgr;
      mgr.Configure(s);
      mgr.Start();
      if (mode == 1) vfs.SetCapacity(vfs.Used() + random() % (400 * 1024));
      for (int i = 0; i < events; ++i) {
        if (mode == 0 && i == fill_after) {
          // The moment the disk fills: what was reported before is stored.
          testing::WaitUntil([&] { return Rows(s) >= i; }, 5s);
          vfs.FillUp();
        }
        // Now and then a long one (a few KiB of parameters).
        Report(mgr, random() % 5 == 0 ? "dt_error" : "dt_imp", i,
               random() % 4 == 0 ? 2000 + random() % 8000 : 200);
      }
      mgr.Stop();
      for (const auto& loss : mgr.losses()) {
        EXPECT_NE(loss.cause, StoreFault::kLocked) << "no program locks this store";
        if (loss.had_store) {
          EXPECT_NE(loss.cause, StoreFault::kOther);
        }
      }
      lost = Lost(mgr);
    }
    vfs.SetReadOnly(false);
    vfs.SetRandomIoErrors(0, 0);
    vfs.SetCapacity(std::nullopt);
    Received received;
    if (testing::QueryInt(RequestStorage::DatabasePath(s.data_dir, s.app_key),
                          "SELECT COUNT(*) FROM kelvo_events") > 0) {
      DeliverStored(s, received);
    }
    std::set<std::string> delivered(received.n.begin(), received.n.end());
    for (const auto& n : delivered) {
      const int i = std::stoi(n);
      EXPECT_TRUE(i >= 0 && i < events) << n;
    }
    const size_t missing = static_cast<size_t>(events) - delivered.size();
    // A sync that fails may still leave the write on the disk: such an event
    // is counted lost and delivered all the same. Otherwise the count is exact.
    if (random_io) {
      EXPECT_LE(missing, lost);
    } else {
      EXPECT_EQ(missing, lost);
    }
    std::cout << "seed " << seed << ": " << events << " events, " << delivered.size()
              << " delivered later, " << lost << " counted lost, " << vfs.refused()
              << " writes refused\n";
  }
}

}  // namespace
}  // namespace velmora::report

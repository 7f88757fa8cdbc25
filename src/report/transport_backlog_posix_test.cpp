// How the manager works off events stored by earlier runs: at start-up, load
// after load while the service takes them, and in its time at exit. The
// service is the Linux collector, running in the test.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "report/transport_test_fixture.h"

namespace velmora::report {
namespace {

using namespace std::chrono_literals;
using testing::TransportTest;
using wire::CollectorMode;

class BacklogToLinuxCollector : public TransportTest {
 protected:
  // `n` events parked in the store, as an offline run leaves them.
  void StoreParked(const TransportSettings& s, int n) {
    RequestStorage store([](std::string code, ParamMap params) {
      return std::make_shared<KelvoRequest>("KEY", std::move(code), std::move(params), nullptr);
    });
    ASSERT_TRUE(store.Init(s.data_dir, s.app_key));
    std::vector<RequestPtr> rows;
    for (int i = 0; i < n; ++i)
      rows.push_back(std::make_shared<KelvoRequest>(
          "KEY", "dt_stored", ParamMap{{"n", std::to_string(i)}}, nullptr));
    store.RecordRequests(rows, 0);
  }

  // How many times each stored event reached the collector.
  std::multiset<std::string> Delivered() {
    std::multiset<std::string> seen;
    for (const auto& line : Collected()) seen.insert(line["params"]["n"].get<std::string>());
    return seen;
  }
};

TEST_F(BacklogToLinuxCollector, WholeLoadsDeliveredBringTheNextLoadAtOnce) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  s.load_interval = 1h;  // only loads at start-up and after a delivered load
  StoreParked(s, 95);
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  EXPECT_TRUE(::velmora::report::testing::WaitUntil([&] { return Rows(s) == 0; }, 60s));
  mgr.Stop();
  const auto seen = Delivered();
  EXPECT_EQ(seen.size(), 95u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 95u) << "no duplicates";
}

TEST_F(BacklogToLinuxCollector, ALoadThatFailsEndsTheChain) {
  ASSERT_TRUE(StartCollector(CollectorMode::kReject));
  auto s = Settings(collector_.port());
  s.load_interval = 1h;
  StoreParked(s, 25);
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  // The start-up load (10 rows) fails three times each and is parked again.
  EXPECT_TRUE(::velmora::report::testing::WaitUntil(
      [&] { return Rows(s, "running=0 AND report_count=3") == 10; }));
  mgr.Stop();  // nothing more is loaded, neither now nor in the time at exit
  EXPECT_EQ(Rows(s, "report_count=0"), 15);
  EXPECT_EQ(Rows(s), 25) << "nothing deleted that the service did not take";
}

// A short run after an offline one (the "/S" case): the stored events go out
// before the process ends, though the run is over long before any timed load.
TEST_F(BacklogToLinuxCollector, StopDeliversTheStoredBacklogFirst) {
  ASSERT_TRUE(StartCollector(CollectorMode::kAccept));
  auto s = Settings(collector_.port());
  s.load_interval = 1h;
  s.exit_delivery_ms = 60000;  // the limit is not what this test is about
  StoreParked(s, 33);
  TransportMgr mgr;
  mgr.Configure(s);
  mgr.Start();
  Report(mgr, 2);
  mgr.Stop();
  EXPECT_EQ(Rows(s), 0);
  EXPECT_EQ(Delivered().size(), 35u);
}

}  // namespace
}  // namespace velmora::report

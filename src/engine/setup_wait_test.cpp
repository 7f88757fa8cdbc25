/*
 * Drives the wait with promises that the tests fulfil themselves, so no setup program runs. The
 * callback runs on the waiting thread between two looks at the future, so a value set there ends
 * the wait.
 */
#include "engine/setup_wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The setup "ends" only after the third notice, so the notices are counted
// without any timing assumption; the outcome passes through unchanged.
TEST(WaitForSetup, TellsOfALongWaitAtTheFirstMarkAndThenRegularly) {
  std::promise<sysinfo::RunOutcome> setup;
  std::future<sysinfo::RunOutcome> running = setup.get_future();
  std::vector<seconds> notices;
  const sysinfo::RunOutcome outcome =
      WaitForSetup(running, {milliseconds(20), milliseconds(20)}, [&](seconds waited) {
        notices.push_back(waited);
        // The next wait_until finds the future ready at once, so no fourth notice can come.
        if (notices.size() == 3) setup.set_value({1603, true});
      });
  EXPECT_EQ(notices.size(), 3u);
  EXPECT_EQ(outcome.code, 1603u);
  EXPECT_TRUE(outcome.started);
}

TEST(WaitForSetup, QuickSetupGetsNoNotice) {
  std::promise<sysinfo::RunOutcome> setup;
  std::future<sysinfo::RunOutcome> running = setup.get_future();
  // Set before the wait begins, so the loop body never runs, whatever the marks are.
  setup.set_value({0, true});
  int notices = 0;
  const sysinfo::RunOutcome outcome = WaitForSetup(running, {}, [&](seconds) { ++notices; });
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(outcome.code, 0u);
}

TEST(WaitForSetup, NoticesCountTheWholeWait) {
  std::promise<sysinfo::RunOutcome> setup;
  std::future<sysinfo::RunOutcome> running = setup.get_future();
  std::vector<seconds> notices;
  // The marks fall at 1.1 s and 2.2 s, which cut to whole seconds give 1 and 2. Time counted from
  // the previous notice would give about 1.1 s again, and so 1.
  WaitForSetup(running, {milliseconds(1100), milliseconds(1100)}, [&](seconds waited) {
    notices.push_back(waited);
    if (notices.size() == 2) setup.set_value({0, true});
  });
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_GE(notices[0], seconds(1));
  EXPECT_GE(notices[1], seconds(2));
}

}  // namespace
}  // namespace velmora::engine

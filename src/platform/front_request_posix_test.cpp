/*
 * Plays both copies of the installer within one process: objects opened under the same name share
 * a counter, while each keeps its own last seen value.
 */
#include "platform/front_request.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/runtime_dir_fixture.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

class FrontRequestTest : public RuntimeDirTest {};

TEST_F(FrontRequestTest, RunningCopySeesEachBatchOfRequestsOnce) {
  auto running = FrontRequest::Open("front-test");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->TakePending());

  auto second = FrontRequest::Open("front-test");
  ASSERT_TRUE(second);
  second->Raise();
  // Two requests before one look: the counter has moved by two, yet the first look takes both and
  // the second finds nothing.
  second->Raise();
  EXPECT_TRUE(running->TakePending());
  EXPECT_FALSE(running->TakePending());

  FrontRequest::Open("front-test")->Raise();
  EXPECT_TRUE(running->TakePending());
}

TEST_F(FrontRequestTest, OtherNamesAreOtherChannels) {
  auto running = FrontRequest::Open("front-a");
  auto other = FrontRequest::Open("front-b");
  ASSERT_TRUE(running && other);
  other->Raise();
  EXPECT_FALSE(running->TakePending());
}

}  // namespace
}  // namespace velmora::platform

#include "platform/front_request.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// Test programs run side by side under one system: each uses names of its own.
std::string UniqueName(const char* stem) { return stem + std::to_string(GetCurrentProcessId()); }

TEST(FrontRequestWin, RunningCopySeesEachBatchOfRequestsOnce) {
  const std::string name = UniqueName("VelmoraFrontTest");
  auto running = FrontRequest::Open(name);
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->TakePending());
  auto second = FrontRequest::Open(name);
  ASSERT_TRUE(second);
  second->Raise();
  second->Raise();
  EXPECT_TRUE(running->TakePending());
  EXPECT_FALSE(running->TakePending());
  // Another name is another channel.
  auto other = FrontRequest::Open(UniqueName("VelmoraOtherFront"));
  ASSERT_TRUE(other);
  other->Raise();
  EXPECT_FALSE(running->TakePending());
}

}  // namespace
}  // namespace velmora::platform

#include "platform/front_request.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

class FrontRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old, had_old_ = true;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  testing::TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

TEST_F(FrontRequestTest, RunningCopySeesEachBatchOfRequestsOnce) {
  auto running = FrontRequest::Open("front-test");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->TakePending());

  auto second = FrontRequest::Open("front-test");
  ASSERT_TRUE(second);
  second->Raise();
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

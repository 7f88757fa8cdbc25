#include "startup/single_installer.h"

#include <thread>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The lock is the machine's, not the session's: in the Global\ namespace, so
// a second user's session (fast user switching, a remote desktop) sees the
// first one's installer. The front request stays in the session.
TEST(SingleInstallerTest, LockIsInTheGlobalNamespaceFrontRequestInTheSession) {
  const std::string lock = SingleInstaller::LockName();
  EXPECT_TRUE(lock.starts_with("Global\\VelmoraInstaller-")) << lock;
  const std::string front = SingleInstaller::FrontRequestName();
  EXPECT_TRUE(front.starts_with("VelmoraInstallerFront-")) << front;
}

// Mutexes belong to threads on Windows: the other claimant is another thread.
TEST(SingleInstallerTest, SecondClaimFailsWhileTheFirstHoldsTheGlobalLock) {
  bool other_claimed = true;
  {
    SingleInstaller first;
    ASSERT_TRUE(first.Claim());
    EXPECT_TRUE(first.Claim());  // already held
    std::thread([&] { other_claimed = SingleInstaller().Claim(); }).join();
    EXPECT_FALSE(other_claimed);
  }
  std::thread([&] { other_claimed = SingleInstaller().Claim(); }).join();
  EXPECT_TRUE(other_claimed);
}

}  // namespace
}  // namespace velmora

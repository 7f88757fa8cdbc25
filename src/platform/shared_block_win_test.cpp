#include "platform/shared_block.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// Test programs run side by side under one system: each uses names of its own.
std::string UniqueName(const char* stem) { return stem + std::to_string(GetCurrentProcessId()); }

bool AllZero(const SharedBlock& b) {
  const auto* p = static_cast<const unsigned char*>(b.data());
  for (size_t i = 0; i < b.size(); ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(SharedBlockWin, FirstOpenerGetsZerosLaterOnesShareTheBytes) {
  const std::string name = UniqueName("Global\\VXGuidTest");
  auto first = SharedBlock::Open(name, 20);
  ASSERT_TRUE(first);
  EXPECT_TRUE(AllZero(*first));
  std::memcpy(first->data(), "\x01guid", 5);

  auto second = SharedBlock::Open(name, 20);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::memcmp(second->data(), "\x01guid", 5), 0);
  EXPECT_NE(second->data(), first->data());  // two views of one block

  first.reset();
  second.reset();
  auto again = SharedBlock::Open(name, 20);
  ASSERT_TRUE(again);
  EXPECT_TRUE(AllZero(*again));
  EXPECT_FALSE(SharedBlock::Open(name, 0));
}

// Windows mutexes belong to threads, so holders are threads here.
TEST(NamedMutexWin, ExcludesOtherThreadsAndIsFreedWhenItsHolderEnds) {
  const std::string name = UniqueName("TKelvoClient_test");
  NamedMutex mine(name);
  bool other_got_it = true;
  {
    NamedMutex theirs(name);
    ASSERT_TRUE(theirs.lock());
    std::thread([&] {
      NamedMutex m(name);
      other_got_it = m.try_lock();
    }).join();
    EXPECT_FALSE(other_got_it);
    theirs.unlock();
  }
  NamedMutex holder(name);
  std::thread([&] { other_got_it = holder.try_lock(); }).join();
  EXPECT_TRUE(other_got_it);
  // Its thread ended holding it: the mutex is abandoned, and the next taker has it.
  EXPECT_TRUE(mine.try_lock());
  EXPECT_TRUE(mine.lock());  // already held by this object: returns at once
  mine.unlock();
}

}  // namespace
}  // namespace velmora::platform

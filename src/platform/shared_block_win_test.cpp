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

// A name another program took first with an object that is no mutex (any
// user may create objects in Global\\): the lock cannot be made, and that is
// what is reported, not a busy lock. A held lock has no error.
TEST(NamedMutexWin, NameTakenByAnotherKindOfObjectIsAnErrorNotABusyLock) {
  const std::string name = UniqueName("Global\\VXSquatTest");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, std::wstring(name.begin(), name.end()).c_str());
  ASSERT_NE(event, nullptr);
  NamedMutex m(name);
  EXPECT_FALSE(m.try_lock());
  EXPECT_NE(m.error(), 0);
  EXPECT_NE(m.ErrorText().find("cannot be used"), std::string::npos) << m.ErrorText();
  CloseHandle(event);

  NamedMutex first(name + "b");
  ASSERT_TRUE(first.try_lock());
  bool got = true;
  int error = -1;
  std::thread([&] {
    NamedMutex second(name + "b");
    got = second.try_lock();
    error = second.error();
  }).join();
  EXPECT_FALSE(got);
  EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace velmora::platform

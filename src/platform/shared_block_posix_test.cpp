#include "platform/shared_block.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/runtime_dir_fixture.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

class SharedBlockTest : public RuntimeDirTest {};

bool AllZero(const SharedBlock& b) {
  const auto* p = static_cast<const unsigned char*>(b.data());
  for (size_t i = 0; i < b.size(); ++i)
    if (p[i] != 0) return false;
  return true;
}

// A child that runs `body`, then tells the parent through `ready` and stays
// alive until the parent closes `hold`.
template <typename F>
pid_t Child(int ready[2], int hold[2], F body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(ready[0]);
  close(hold[1]);
  const char ok = body() ? 'y' : 'n';
  if (write(ready[1], &ok, 1) != 1) _exit(2);
  char c;
  while (read(hold[0], &c, 1) > 0) {
  }
  _exit(0);
}

TEST_F(SharedBlockTest, FirstOpenerGetsZerosLaterOnesShareTheBytes) {
  // Leftovers of copies that have all ended.
  fs::create_directories(RuntimeFolder());
  fs::permissions(RuntimeFolder(), fs::perms::owner_all);
  testing::WriteFile(RuntimeFolder() + "/guid.block", std::string(64, 'x'));

  auto first = SharedBlock::Open("guid", 20);
  ASSERT_TRUE(first);
  EXPECT_TRUE(AllZero(*first));
  std::memcpy(first->data(), "\x01guid", 5);

  auto second = SharedBlock::Open("guid", 20);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::memcmp(second->data(), "\x01guid", 5), 0);

  first.reset();
  second.reset();
  auto again = SharedBlock::Open("guid", 20);
  ASSERT_TRUE(again);
  EXPECT_TRUE(AllZero(*again));
}

TEST_F(SharedBlockTest, SharedBetweenProcessesAndZeroAfterTheyEnd) {
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t pid = Child(ready, hold, [] {
    static std::unique_ptr<SharedBlock> block = SharedBlock::Open("Global\\VXGuid", 20);
    if (!block || !AllZero(*block)) return false;
    std::memcpy(block->data(), "from child", 10);
    return true;
  });
  close(ready[1]);
  close(hold[0]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  {
    auto block = SharedBlock::Open("Global\\VXGuid", 20);
    ASSERT_TRUE(block);
    EXPECT_EQ(std::memcmp(block->data(), "from child", 10), 0);
  }
  close(hold[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(ready[0]);
  auto block = SharedBlock::Open("Global\\VXGuid", 20);
  ASSERT_TRUE(block);
  EXPECT_TRUE(AllZero(*block));
}

TEST_F(SharedBlockTest, NamedMutexExcludesOthersAndDiesWithItsHolder) {
  NamedMutex a("install"), b("install"), other("other");
  ASSERT_TRUE(a.try_lock());
  EXPECT_FALSE(b.try_lock());
  EXPECT_TRUE(other.try_lock());
  a.unlock();
  EXPECT_TRUE(b.try_lock());
  b.unlock();

  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t pid = Child(ready, hold, [] {
    static NamedMutex m("install");
    return m.try_lock();
  });
  close(ready[1]);
  close(hold[0]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_FALSE(a.try_lock());

  // The holder crashes without unlocking; the kernel frees the lock.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(hold[1]);
  close(ready[0]);
  EXPECT_TRUE(a.try_lock());
  EXPECT_TRUE(a.lock());  // already held by this object: returns at once
}

// The prefix stands for the machine: copies in two prefixes share no block and
// no lock, copies in one prefix share both.
TEST_F(SharedBlockTest, EachPrefixHasItsOwnBlocksAndLocks) {
  testing::TempDir prefixes;
  const auto in_prefix = [&](const char* name) {
    setenv("VELMORA_PREFIX", (prefixes / name).c_str(), 1);
  };
  const char* old = std::getenv("VELMORA_PREFIX");
  const std::string saved = old ? old : "";

  in_prefix("a");
  auto block_a = SharedBlock::Open("VXGuid", 20);
  NamedMutex lock_a("TKelvoClient_KEY");
  ASSERT_TRUE(block_a && lock_a.try_lock());
  static_cast<unsigned char*>(block_a->data())[0] = 0x7f;

  in_prefix("b");
  auto block_b = SharedBlock::Open("VXGuid", 20);
  NamedMutex lock_b("TKelvoClient_KEY");
  ASSERT_TRUE(block_b);
  EXPECT_TRUE(AllZero(*block_b)) << "another prefix's block is not seen";
  EXPECT_TRUE(lock_b.try_lock()) << "another prefix's lock does not count";

  in_prefix("a");
  auto block_a2 = SharedBlock::Open("VXGuid", 20);
  NamedMutex lock_a2("TKelvoClient_KEY");
  ASSERT_TRUE(block_a2);
  EXPECT_EQ(static_cast<unsigned char*>(block_a2->data())[0], 0x7f);
  EXPECT_FALSE(lock_a2.try_lock());

  if (old)
    setenv("VELMORA_PREFIX", saved.c_str(), 1);
  else
    unsetenv("VELMORA_PREFIX");
}

// A link where the lock folder belongs, or a $XDG_RUNTIME_DIR that others
// may write to, is passed over: nothing is made through it, and the lock
// is taken in the next place (root: /run, others: /tmp).
TEST_F(SharedBlockTest, ALinkOrAnOpenRuntimeDirIsPassedOverNotFollowed) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string name = "install-" + std::to_string(getpid());
  {
    const fs::path planted = dir_.path() / ("velmora-" + std::to_string(geteuid()));
    fs::create_directory_symlink(elsewhere, planted);
    EXPECT_NE(RuntimeFolder(), planted.string());
    NamedMutex m(name);
    EXPECT_TRUE(m.try_lock());
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(m.ErrorText(), "");
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  fs::remove(dir_.path() / ("velmora-" + std::to_string(geteuid())));
  fs::permissions(dir_.path(), fs::perms::all);
  EXPECT_EQ(RuntimeFolder().rfind(dir_.path().string(), 0), std::string::npos) << RuntimeFolder();
  NamedMutex m(name);
  EXPECT_TRUE(m.try_lock());
  fs::permissions(dir_.path(), fs::perms::owner_all);
}

// Held by another: error() stays 0, which the installer reports as another
// installer running; only a lock that cannot be made has an error.
TEST_F(SharedBlockTest, HeldLockIsNoError) {
  NamedMutex first("held"), second("held");
  ASSERT_TRUE(first.try_lock());
  EXPECT_FALSE(second.try_lock());
  EXPECT_EQ(second.error(), 0);
  EXPECT_EQ(second.ErrorText(), "");
}

}  // namespace
}  // namespace velmora::platform

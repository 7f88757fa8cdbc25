// Store tests only Linux runs: pipes and links at the store's name, and
// several processes on one store. The processes are forked, which only Linux can do;
// a second instance in one process stands for a second process only where
// the instance lock is not re-entered by its own thread, as a Windows mutex is.
#include "report/request_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "report/report_test_support.h"
#include "report/request_storage_test_fixture.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using velmora::testing::TempDir;
using velmora::testing::TempPrefix;

class StoreProcessTest : public testing::StoreFixture {};

// Several processes of one key write to one file at once; each waits for the
// others' transactions, so every event is stored.
TEST_F(StoreProcessTest, ConcurrentForkedProcessesLoseNoEvent) {
  const std::string key = Key();
  constexpr int kProcesses = 3, kBatches = 20, kPerBatch = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RequestStorage store(&StoreProcessTest::Make);  // fresh processes open together too
      if (!store.Init(dir_.path().string(), key)) _exit(2);
      int stored = 0;
      for (int b = 0; b < kBatches; ++b) {
        std::vector<RequestPtr> batch;
        for (int i = 0; i < kPerBatch; ++i) batch.push_back(Make("e", {{"p", std::to_string(p)}}));
        store.RecordRequests(batch, 1);
        for (const auto& r : batch) stored += r->id != 0;
        int64_t id = 0;
        stored += store.RecordRequest(*Make("single", {}), 0, id);
        store.LoadPendingRequests();
      }
      _exit(stored == kBatches * (kPerBatch + 1) ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t c : children) {
    int status = 0;
    waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(testing::QueryInt(RequestStorage::DatabasePath(dir_.path().string(), key),
                              "SELECT COUNT(*) FROM kelvo_events"),
            kProcesses * kBatches * (kPerBatch + 1));
}


TEST_F(StoreProcessTest, SecondInstanceUnderAFileLockLeavesRunningFlagsAlone) {
  const std::string key = Key();
  auto first = Open(key);
  int64_t id = 0;
  ASSERT_TRUE(first->RecordRequest(*Make("held", {}), 1, id));

  auto second = Open(key);  // same key while the first lives
  EXPECT_EQ(testing::QueryInt(first->path(), "SELECT running FROM kelvo_events"), 1);
  EXPECT_TRUE(second->LoadPendingRequests().empty());

  second.reset();
  first.reset();  // the first process ends: the next one resets the flags
  auto third = Open(key);
  EXPECT_EQ(testing::QueryInt(third->path(), "SELECT running FROM kelvo_events"), 0);
  EXPECT_EQ(third->LoadPendingRequests().size(), 1u);
}


// A pipe at the store's name would hold the first read for ever, and a link
// to a folder fails like a folder: both are moved aside (the link itself, not
// the folder it names), and the store opens at its own name.
TEST_F(StoreProcessTest, APipeOrALinkToAFolderAtTheStoreNameIsMovedAside) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"pipe", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to a folder",
       [this](const auto& p) {
         std::filesystem::create_directories(dir_ / "elsewhere");
         std::filesystem::create_directory_symlink(dir_ / "elsewhere", p);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = Key() + "P" + std::to_string(n++);
    const auto file = RequestStorage::DatabasePath(dir_.path().string(), key);
    c.make(file);
    auto store = Open(key);
    EXPECT_EQ(store->path(), file);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    int64_t id = 0;
    EXPECT_TRUE(store->RecordRequest(*Make("e", {{"k", "v"}}), 0, id));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "elsewhere")) << "the linked folder stays";
}

}  // namespace
}  // namespace velmora::report

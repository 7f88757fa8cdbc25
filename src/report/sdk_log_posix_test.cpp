// Several processes on one SDK log: the processes are forked, which only Linux can do.
#include "report/sdk_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "report/sdk_log_test_lines.h"
#include "support/temp_dir.h"

namespace velmora::report::kelvo {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

using testing::Entry;
using testing::Lines;

// Several processes write one log file. Each rolls it over only while it is
// still the file under the log's name, and follows another's roll-over to
// the new file: no process's lines, its Start line included, are lost.
TEST(SdkLog, ForkedProcessesSharingTheFileLoseNoLines) {
  TempDir dir;
  const auto file = dir / "kelvo_report.log";
  const auto bak = dir / "kelvo_report.log.bak";
  constexpr int kProcesses = 2, kLines = 5 * 1024;  // 2 x 5 MiB: one roll-over
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      {
        Logger log(file);
        const std::string big(1000, static_cast<char>('a' + p));
        for (int i = 0; i < kLines; ++i) {
          LogEntry e = Entry(big);
          e.thread_id = 100 + p;
          log.Write(std::move(e));
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t c : children) {
    int status = 0;
    waitpid(c, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = Lines(ReadFile(bak) + ReadFile(file));
  for (int p = 0; p < kProcesses; ++p) {
    const std::string tid = "[tid=" + std::to_string(100 + p) + "]";
    size_t mine = 0;
    for (const auto& line : lines) mine += line.find(tid) != std::string::npos;
    EXPECT_EQ(mine, static_cast<size_t>(kLines)) << "process " << p;
  }
  size_t starts = 0, ends = 0;
  for (const auto& line : lines) {
    starts += line.ends_with("] Start...");
    ends += line.ends_with(" End...");
  }
  EXPECT_EQ(starts, static_cast<size_t>(kProcesses));
  EXPECT_EQ(ends, static_cast<size_t>(kProcesses));
}


}  // namespace
}  // namespace velmora::report::kelvo

// Several processes on one SDK log: the processes are forked, which only Linux can do.
#include "report/sdk_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace velmora::report::kelvo {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

LogEntry Entry(std::string message, int32_t level = kInfo) {
  LogEntry e;
  e.level = level;
  e.source_file = "C:\\src\\report\\kelvo_client.cpp";
  e.function = "KelvoClient::InitSDK";
  e.line = 42;
  e.thread_id = 7;
  e.message = std::move(message);
  e.time = std::chrono::system_clock::now();
  return e;
}

// Several processes write one log file. Each rolls it over only while it is
// still the file under the log's name, and follows another's roll-over to
// the new file: no process's lines, its Start line included, are lost.
TEST(SdkLog, ProcessesSharingTheFileLoseNoLines) {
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

#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kEchoSwitch[] = L"--velmora-child-echo";
constexpr wchar_t kExitSwitch[] = L"--velmora-child-exit";
constexpr wchar_t kSleepSwitch[] = L"--velmora-child-sleep";

// This test program doubles as the child the tests start: with one of the
// switches above it does the child's job before any test runs and ends.
//   --velmora-child-echo FILE ARGS...  writes ARGS to FILE, UTF-8, each ended by NUL
//   --velmora-child-exit CODE          exits with CODE (decimal, 32 bits)
//   --velmora-child-sleep              waits until it is killed
const bool kRanAsChild = [] {
  const std::vector<std::wstring> args = ProcessArguments();
  if (args.size() >= 3 && args[1] == kEchoSwitch) {
    std::string bytes;
    for (size_t i = 3; i < args.size(); ++i) bytes += WideToUtf8(args[i]) + '\0';
    // An absolute Windows path, or a name relative to the working folder.
    const std::string relative = WideToUtf8(args[2]);
    const fs::path out = ToHostPath(args[2]).value_or(fs::path(std::u8string(relative.begin(), relative.end())));
    std::ofstream(out, std::ios::binary) << bytes;
    std::_Exit(0);
  }
  if (args.size() == 3 && args[1] == kExitSwitch)
    std::_Exit(static_cast<int>(std::stoul(WideToUtf8(args[2]))));
  if (args.size() == 2 && args[1] == kSleepSwitch)
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  return false;
}();

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  const Case cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"a b\tc", {L"a", L"b", L"c"}},
      {L"  lead  trail  ", {L"lead", L"trail"}},
      {L"\"C:\\Program Files\\x\" next", {L"C:\\Program Files\\x", L"next"}},
      {L"ab\"c d\"e f", {L"abc de", L"f"}},
      {L"\"\" x", {L"", L"x"}},
      {L"a\\\"b", {L"a\"b"}},                  // \" is a quote
      {L"a\\\\\"b c\"", {L"a\\b c"}},          // 2 backslashes + quote: 1 backslash, quote opens
      {L"a\\\\\\\"b", {L"a\\\"b"}},            // 3 backslashes + quote: 1 backslash and a quote
      {L"C:\\dir\\ x", {L"C:\\dir\\", L"x"}},  // backslashes without a quote stay
      {L"\"C:\\dir\\\\\" x", {L"C:\\dir\\", L"x"}},
      {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},  // "" inside quotes is a literal quote
      {L"\"unterminated arg", {L"unterminated arg"}},
      {L"-- no-create-desktop-link -- no-create-start-menu-link",
       {L"--", L"no-create-desktop-link", L"--", L"no-create-start-menu-link"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << WideToUtf8(c.line);
}

// Arguments that quoting has to get right: spaces, quotes, backslashes that do
// and do not stand before a quote, empty ones, Chinese text.
const std::vector<std::wstring> kHardArguments = {
    L"plain",
    L"with space",
    L"",
    L"quote\"inside",
    L"\"",
    L"trailing\\",
    L"C:\\Program Files\\Halvorn\\",
    L"two\\\\ \\\\",
    L"a\\\\\"b",
    L"\\\\server\\share\\",
    L"tab\there",
    L"微软雅黑 安装",
    L"velmora://client/launchWithPkgName?pkgname=com.x&channelId=7",
};

TEST(QuoteArgument, SplitGivesEveryArgumentBack) {
  EXPECT_EQ(QuoteArgument(L"plain"), L"plain");
  EXPECT_EQ(QuoteArgument(L"C:\\dir\\"), L"C:\\dir\\");  // no quote follows: left as it is
  EXPECT_EQ(QuoteArgument(L"a b\\"), L"\"a b\\\\\"");
  EXPECT_EQ(QuoteArgument(L""), L"\"\"");
  EXPECT_EQ(SplitCommandLine(JoinCommandLine(kHardArguments)), kHardArguments);
}

// Runs this program as a child with `args` after the echo switch and returns
// what the child received.
std::vector<std::wstring> EchoThroughChild(const testing::TempDir& dir, const std::vector<std::wstring>& args) {
  const fs::path out = dir / "args.bin";
  std::vector<std::wstring> line{kEchoSwitch, ToWindowsPath(out).value_or(L"")};
  line.insert(line.end(), args.begin(), args.end());
  EXPECT_EQ(ShellExecute(ExecutablePath(), JoinCommandLine(line), true, L""), 0u);
  std::vector<std::wstring> got;
  const std::string bytes = testing::ReadFile(out);
  size_t start = 0;
  for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
    got.push_back(Utf8ToWide(bytes.substr(start, nul - start)));
  return got;
}

TEST(ShellExecute, ArgumentsArriveExactly) {
  testing::TempPrefix prefix;
  EXPECT_EQ(EchoThroughChild(prefix, kHardArguments), kHardArguments);
}

TEST(ShellExecute, WorkingFolderIsTheChildsCurrentFolder) {
  testing::TempPrefix prefix;
  fs::create_directories(prefix / "work dir");
  const std::wstring folder = ToWindowsPath(prefix / "work dir").value_or(L"");
  const std::wstring line = JoinCommandLine({kEchoSwitch, L"relative.bin", L"x"});
  ASSERT_EQ(ShellExecute(ExecutablePath(), line, true, folder), 0u);
  EXPECT_EQ(testing::ReadFile(prefix / "work dir" / "relative.bin"), std::string("x\0", 2));
}

TEST(ShellExecute, FailuresToStartGiveTheSystemCode) {
  testing::TempPrefix prefix;
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  const std::wstring missing = ToWindowsPath(prefix / "missing.exe").value_or(L"");
  EXPECT_EQ(ShellExecute(missing, L"", true, L""), 2u);
  EXPECT_EQ(ShellExecute(L"", L"", true, L""), 2u);
}

TEST(ShellExecute, WaitingGivesTheExitCode) {
  testing::TempPrefix prefix;
  EXPECT_EQ(ShellExecute(ExecutablePath(), JoinCommandLine({kExitSwitch, L"3"}), true, L""), 3u);
  EXPECT_EQ(ShellExecute(ExecutablePath(), JoinCommandLine({kExitSwitch, L"3"}), false, L""), 0u);
}

bool Alive(pid_t pid) {
  for (const ProcessEntry& p : ListProcesses())
    if (p.pid == pid) return true;
  return false;
}

// The pids of processes with this exact image name, once there are `count`.
std::vector<pid_t> WaitForCopies(const std::wstring& name, size_t count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 1000; ++i) {
    pids.clear();
    for (const ProcessEntry& p : ListProcesses())
      if (p.image_name == name) pids.push_back(p.pid);
    if (pids.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pids;
}

// Copies of this program under names of their own, started sleeping and
// killed by image name.
TEST(KillProcessesByImageName, KillsEveryCopyWithTheExactNameOnly) {
  testing::TempPrefix prefix;
  const std::optional<fs::path> self = ToHostPath(ExecutablePath());
  ASSERT_TRUE(self);
  // Unique names, so that tests running at the same time never meet.
  const std::wstring stamp = std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::wstring lower = L"fakestore" + stamp + L".exe";
  const std::wstring mixed = L"FakeStore" + stamp + L".exe";
  // Each in a folder of its own: on Windows the two names are one file name.
  const auto copy_of = [&](const std::wstring& name) {
    return prefix.path() / (name == lower ? "lower" : "mixed") / fs::path(name);
  };
  for (const std::wstring& name : {lower, mixed}) {
    fs::create_directories(copy_of(name).parent_path());
    fs::copy_file(*self, copy_of(name));
  }
  const std::wstring line = JoinCommandLine({kSleepSwitch});
  for (const std::wstring& name : {lower, lower, mixed})
    ASSERT_EQ(ShellExecute(*ToWindowsPath(copy_of(name)), line, false, L""), 0u);

  const std::vector<pid_t> copies = WaitForCopies(lower, 2);
  const std::vector<pid_t> spared = WaitForCopies(mixed, 1);
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_EQ(spared.size(), 1u);
  EXPECT_TRUE(EqualsIgnoreCase(GetProcessImagePath(spared[0]), *ToWindowsPath(copy_of(mixed))))
      << WideToUtf8(GetProcessImagePath(spared[0]));

  EXPECT_EQ(KillProcessesByImageName(lower), 2);
  for (pid_t pid : copies) EXPECT_FALSE(Alive(pid)) << pid;
  EXPECT_TRUE(Alive(spared[0]));

  EXPECT_TRUE(KillProcess(spared[0]));
  EXPECT_EQ(KillProcessesByImageName(mixed), 0);
  EXPECT_EQ(GetProcessImagePath(spared[0]), L"");
}

TEST(KillProcess, ProcessThatIsAlreadyGone) {
  EXPECT_FALSE(KillProcess(0));
  EXPECT_FALSE(KillProcess(-1));
  // Larger than any pid Linux (2^22) or Windows hands out.
  EXPECT_TRUE(KillProcess(0x7FFFFFF0));
}

}  // namespace
}  // namespace velmora::platform

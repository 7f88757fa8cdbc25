/*
 * Checks command line splitting against a table, and process listing, image paths and killing
 * against real children. The process cases copy /bin/sleep into the prefix's drive_c under a name
 * of their own, start it by its Windows path and find it again by image name. A start may return
 * before the listing shows the new image, so they poll before asserting.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/prefix.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempPrefix;

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  // Quotes only switch grouping on and off, so ab"c d"e is one argument, abc de. An empty pair
  // still yields an argument, while blank input yields none.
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

// A killed child not yet reaped has no readable exe link, so ListProcesses leaves it out and it
// counts as dead here.
bool Alive(pid_t pid) {
  for (const ProcessEntry& p : ListProcesses())
    if (p.pid == pid) return true;
  return false;
}

pid_t PidNamed(const std::wstring& name) {
  for (const ProcessEntry& p : ListProcesses())
    if (p.image_name == name) return p.pid;
  return 0;
}

// Copies of sleep under names of their own, started and killed by image name.
class ImageNameTest : public ::testing::Test {
 protected:
  // A unique name, so that tests running at the same time never meet.
  std::string Name(const std::string& stem) { return stem + std::to_string(getpid()) + ".exe"; }

  // Copies only when the file is missing, as copy_file fails on an existing target; a second call
  // starts another process from the same image. Without waiting, 0 means started. The 60 seconds
  // outlast the polling.
  std::wstring Start(const std::string& file_name) {
    const fs::path exe = PrefixDir() / "drive_c" / file_name;
    if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
    const std::wstring windows_path = L"C:\\" + Utf8ToWide(file_name);
    EXPECT_EQ(ShellExecute(windows_path, L"60", false, L""), 0u);
    return windows_path;
  }

  TempPrefix prefix_;
};

TEST_F(ImageNameTest, KillsEveryCopyWithTheExactNameOnly) {
  const std::string lower = Name("fakestore");
  const std::string mixed = Name("FakeStore");
  Start(lower);
  Start(lower);
  Start(mixed);

  std::vector<pid_t> copies;
  pid_t spared = 0;
  // Up to 200 tries 10 ms apart, about two seconds of sleep. Clearing the list on each pass keeps
  // a pid from being counted twice.
  for (int i = 0; i < 200 && (copies.size() < 2 || !spared); ++i) {
    copies.clear();
    for (const ProcessEntry& p : ListProcesses()) {
      if (p.image_name == Utf8ToWide(lower)) copies.push_back(p.pid);
      if (p.image_name == Utf8ToWide(mixed)) spared = p.pid;
    }
    if (copies.size() < 2 || !spared) usleep(10000);
  }
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_NE(spared, 0);

  EXPECT_EQ(KillProcessesByImageName(Utf8ToWide(lower)), 2);
  for (pid_t pid : copies) EXPECT_FALSE(Alive(pid)) << pid;
  // The spared name differs only in letter case, so this fails if the comparison ever ignores
  // case.
  EXPECT_TRUE(Alive(spared));
  EXPECT_EQ(PidNamed(Utf8ToWide(lower)), 0);

  EXPECT_TRUE(KillProcess(spared));
  EXPECT_EQ(KillProcessesByImageName(Utf8ToWide(mixed)), 0);
}

TEST_F(ImageNameTest, ImagePathInWindowsForm) {
  const std::string name = Name("imagepath");
  const std::wstring windows_path = Start(name);
  pid_t pid = 0;
  for (int i = 0; i < 200 && !pid; ++i) {
    pid = PidNamed(Utf8ToWide(name));
    if (!pid) usleep(10000);
  }
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(EqualsIgnoreCase(GetProcessImagePath(pid), windows_path)) << WideToUtf8(GetProcessImagePath(pid));
  EXPECT_TRUE(KillProcess(pid));
  EXPECT_EQ(GetProcessImagePath(pid), L"");
}

TEST(KillProcess, ProcessThatIsAlreadyGone) {
  // Zero and negative pids must be turned down before kill(), which would signal the caller's own
  // group for 0 and every process it may reach for -1.
  EXPECT_FALSE(KillProcess(0));
  EXPECT_FALSE(KillProcess(-1));
  // pid_max is at most 2^22, so this pid cannot exist.
  EXPECT_TRUE(KillProcess(1 << 23));
}

}  // namespace
}  // namespace velmora::platform

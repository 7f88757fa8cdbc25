#include "sysinfo/run_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/prefix.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace velmora::sysinfo {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::TempPrefix;
using velmora::testing::WriteFile;

void WriteScript(const fs::path& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

std::wstring Wide(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// Each argument the script received, one per line.
constexpr char kRecordArgs[] = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n";

TEST(RunProcess, MissingProgramReturnsTheSystemErrorCode) {
  TempPrefix prefix;
  platform::PrefixDir();
  EXPECT_EQ(RunProcess(Wide(prefix.path() / "no-such-program"), L"", true, L""), uint32_t{ENOENT});
  EXPECT_EQ(RunProcess(L"C:\\Program Files\\none\\Setup.exe", L"", true, L""), uint32_t{ENOENT});
  EXPECT_EQ(RunProcess(L"Q:\\Setup.exe", L"", false, L""), uint32_t{ENOENT});  // no drive Q:
  EXPECT_EQ(RunProcess(L"", L"", false, L""), uint32_t{ENOENT});
}

TEST(RunProcess, ExitCodeWhenWaitingAndZeroWithout) {
  TempDir dir;
  const fs::path program = dir / "exit3.sh";
  WriteScript(program, "exit 3\n");
  EXPECT_EQ(RunProcess(Wide(program), L"", true, L""), 3u);
  EXPECT_EQ(RunProcess(Wide(program), L"", false, L""), 0u);

  const fs::path killed = dir / "killed.sh";
  WriteScript(killed, "kill -9 $$\n");
  EXPECT_EQ(RunProcess(Wide(killed), L"", true, L""), 128u + 9u);
}

TEST(RunProcess, ArgumentsWithSpacesAndQuotesArriveIntact) {
  TempDir dir;
  const fs::path program = dir / "args.sh";
  WriteScript(program, kRecordArgs);
  const std::wstring parameters =
      LR"(-- no-create-desktop-link "C:\Program Files\Halvorn" "say \"hi\"" a\\\"b "" x;touch $HOME)";
  ASSERT_EQ(RunProcess(Wide(program), parameters, true, L""), 0u);
  EXPECT_EQ(ReadFile(dir / "args.txt"),
            "[--]\n[no-create-desktop-link]\n[C:\\Program Files\\Halvorn]\n[say \"hi\"]\n"
            "[a\\\"b]\n[]\n[x;touch]\n[$HOME]\n");
}

TEST(RunProcess, WindowsPathsForProgramAndWorkingFolder) {
  TempPrefix prefix;
  const fs::path drive_c = platform::PrefixDir() / "drive_c";
  WriteScript(drive_c / "Program Files" / "Tool" / "Setup.exe", "pwd -P > \"$(dirname \"$0\")/cwd.txt\"\n");
  fs::create_directories(drive_c / "work dir");

  ASSERT_EQ(RunProcess(L"C:\\Program Files\\Tool\\Setup.exe", L"", true, L"C:\\work dir"), 0u);
  EXPECT_EQ(ReadFile(drive_c / "Program Files" / "Tool" / "cwd.txt"),
            fs::canonical(drive_c / "work dir").string() + "\n");

  // A working folder that does not exist keeps the program from starting.
  EXPECT_EQ(RunProcess(L"C:\\Program Files\\Tool\\Setup.exe", L"", true, L"C:\\missing"),
            uint32_t{ENOENT});
}

TEST(RunProcess, ChildInheritsNoOpenFiles) {
  TempDir dir;
  const fs::path program = dir / "fds.sh";
  WriteScript(program, "if [ -e /proc/$$/fd/200 ]; then echo open; else echo closed; fi > \"$(dirname \"$0\")/fd.txt\"\n");
  const int fd = open((dir / "lock").c_str(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 200), 200);
  EXPECT_EQ(RunProcess(Wide(program), L"", true, L""), 0u);
  close(200);
  close(fd);
  EXPECT_EQ(ReadFile(dir / "fd.txt"), "closed\n");
}

// A fake opener first on PATH records what it is handed.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteScript(dir_ / "xdg-open", kRecordArgs);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  TempDir dir_;
  std::string old_path_;
};

TEST_F(OpenerTest, UrlReachesTheOpenerAsOneArgumentAndNoShell) {
  const fs::path marker = dir_ / "pwned";
  const std::string url = "https://example.invalid/a b?x=1&y=$(id);touch " + marker.string();
  ASSERT_EQ(RunProcess(platform::Utf8ToWide(url), L"ignored parameters", true, L""), 0u);
  EXPECT_EQ(ReadFile(dir_ / "args.txt"), "[" + url + "]\n");
  EXPECT_FALSE(fs::exists(marker));

  const std::wstring deep_link = L"velmora://client/launchWithPkgName?pkgname=a.b&channelId=7";
  ASSERT_EQ(RunProcess(deep_link, L"", true, L""), 0u);
  EXPECT_EQ(ReadFile(dir_ / "args.txt"), "[velmora://client/launchWithPkgName?pkgname=a.b&channelId=7]\n");
}

TEST_F(OpenerTest, DocumentGoesToTheOpenerByItsHostPath) {
  TempPrefix prefix;
  const fs::path doc = platform::PrefixDir() / "drive_c" / "readme.txt";
  WriteFile(doc, "text");
  ASSERT_EQ(RunProcess(L"C:\\readme.txt", L"", true, L""), 0u);
  const std::string recorded = ReadFile(dir_ / "args.txt");
  ASSERT_GE(recorded.size(), 3u);
  EXPECT_EQ(fs::canonical(recorded.substr(1, recorded.size() - 3)), fs::canonical(doc));
}

}  // namespace
}  // namespace velmora::sysinfo

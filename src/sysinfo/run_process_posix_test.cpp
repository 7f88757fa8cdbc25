#include "sysinfo/run_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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
  ASSERT_EQ(RunProcess(L"C:\\readme.txt", L"", false, L""), 0u);
  // Started without waiting: the opener has finished once its record is whole.
  std::string recorded;
  for (int i = 0; i < 20000 && (recorded.empty() || recorded.back() != '\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorded = fs::exists(dir_ / "args.txt") ? ReadFile(dir_ / "args.txt") : "";
  }
  ASSERT_GE(recorded.size(), 3u);
  EXPECT_EQ(fs::canonical(recorded.substr(1, recorded.size() - 3)), fs::canonical(doc));
}

// Archives made on Windows carry no mode bits. A program that is waited for,
// or one named *.exe, runs as a program and never reaches the opener, whose
// exit status would otherwise pass for the program's.
TEST_F(OpenerTest, ProgramWithoutExecuteBitRunsAsAProgram) {
  const struct {
    const char* name;
    bool wait;
    uint32_t expected;
  } cases[] = {
      {"Setup.exe", true, 7},
      {"setup-script", true, 7},
      {"Store.EXE", false, 0},
  };
  for (const auto& c : cases) {
    const fs::path program = dir_ / c.name;
    WriteFile(program, "#!/bin/sh\necho ran > \"$0.ran\"\nexit 7\n");
    chmod(program.c_str(), 0644);
    const RunOutcome outcome = RunProcessChecked(Wide(program), L"", c.wait, L"");
    EXPECT_TRUE(outcome.started) << c.name;
    EXPECT_EQ(outcome.code, c.expected) << c.name;
    // Without waiting, the program's own mark shows that it ran.
    const fs::path mark = dir_ / (std::string(c.name) + ".ran");
    for (int i = 0; i < 20000 && !c.wait && ReadFile(mark) != "ran\n"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ReadFile(mark), "ran\n") << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "args.txt")) << c.name << " went to the opener";
  }
}

// A Windows program (PE header) or any other bytes that this system cannot
// run fail with the system's code; nothing is opened in their place.
TEST_F(OpenerTest, FileThatIsNoProgramHereFailsToStart) {
  for (const bool executable : {false, true}) {
    const fs::path program = dir_ / "Setup.exe";
    WriteFile(program, std::string("MZ\x90\0\3\0\0\0", 8) + std::string(120, '\0'));
    chmod(program.c_str(), executable ? 0755 : 0644);
    const RunOutcome outcome = RunProcessChecked(Wide(program), L"--no-create-desktop-link", true, L"");
    EXPECT_FALSE(outcome.started) << executable;
    EXPECT_EQ(outcome.code, uint32_t{ENOEXEC}) << executable;
    EXPECT_EQ(RunProcess(Wide(program), L"", true, L""), uint32_t{ENOEXEC}) << executable;
    EXPECT_FALSE(fs::exists(dir_ / "args.txt"));
  }
}

// What is waited for must be a program: a folder, a link to one or an empty
// file fails to start with the system's code, and no opener gets to answer
// for it (the fake one here would exit 0, passing for a successful setup).
TEST_F(OpenerTest, WaitedForEntryThatIsNoProgramFailsToStart) {
  const fs::path folder = dir_ / "folder" / "Setup.exe";
  fs::create_directories(folder);
  WriteFile(folder / "inside.txt", "x");
  fs::create_directory_symlink(folder, dir_ / "Link.exe");
  WriteFile(dir_ / "Empty.exe", "");
  const struct {
    fs::path path;
    uint32_t code;
  } cases[] = {
      {folder, EISDIR},
      {dir_ / "Link.exe", EISDIR},
      {dir_ / "Empty.exe", ENOEXEC},
  };
  for (const auto& c : cases) {
    const RunOutcome outcome = RunProcessChecked(Wide(c.path), L"", /*wait=*/true, L"");
    EXPECT_FALSE(outcome.started) << c.path;
    EXPECT_EQ(outcome.code, c.code) << c.path;
    EXPECT_FALSE(fs::exists(dir_ / "args.txt")) << c.path << " went to the opener";
  }
}

}  // namespace
}  // namespace velmora::sysinfo

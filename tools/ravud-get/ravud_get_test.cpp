// ravud-get as a command-line tool, against the development server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/dev_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::DevServer;
using velmora::testing::ReadFile;
using velmora::testing::RunTool;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

// Runs the built ravud-get through /bin/sh and checks its exit code and captured output. Serve
// must come before any use of server_, which is null until then; Run and Shell do not need it.
class RavudGetTest : public ::testing::Test {
 public:
  // Writes a file of `size` bytes, keeps the same bytes in content_ for comparison, and starts a
  // server on its folder with the extra `flags`.
  void Serve(size_t size, const std::vector<std::string>& flags = {}) {
    content_.assign(size, '\0');
    // i * 7 alone repeats every 256 bytes; i / 253 shifts each round, so byte 0 is 0 and byte 256
    // is 1. Data written 256 bytes off its place therefore shows up in the comparison.
    for (size_t i = 0; i < size; ++i) content_[i] = static_cast<char>(i * 7 + i / 253);
    WriteFile(dir_ / "served" / "a.bin", content_);
    std::vector<std::string> args = {"--root=" + (dir_ / "served").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    server_ = std::make_unique<DevServer>(args, dir_ / "requests.log");
  }
  // Runs `script` under sh with $RAVUD_GET and $OUT set; returns its exit code.
  int Shell(const std::string& script, const std::vector<std::string>& prefix = {}) {
    // `prefix` goes in front of sh, so the whole script runs under another command, such as
    // unshare.
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {"/bin/sh", "-c",
                             "RAVUD_GET='" RAVUD_GET_PATH "'; OUT='" + Out() + "'; " + script});
    return RunTool(args);
  }
  // Runs ravud-get with `args`, its stdout and stderr into Out().
  int Run(const std::vector<std::string>& args) {
    std::string script = "\"$RAVUD_GET\"";
    // The single quotes carry empty and blank arguments through the shell as arguments of their
    // own, which the usage tests need. An argument must not hold a single quote itself.
    for (const auto& a : args) script += " '" + a + "'";
    return Shell(script + " >\"$OUT\" 2>&1");
  }
  std::string Out() const { return (dir_ / "out.txt").string(); }
  std::string Target() const { return (dir_ / "dl" / "a.bin").string(); }

  // Declared before server_, so it is destroyed after it: the folder object outlives the server
  // that serves from it.
  TempDir dir_;
  std::unique_ptr<DevServer> server_;
  std::string content_;
};

// The numbers probe the edges: 0 and 101 lie just outside 1 to 100, 4294967296 is 2^32 and would
// wrap to 0 in 32 bits, and the slice size exceeds 64 bits. The --sha256 value is valid hex but
// has 32 digits where SHA-256 needs 64.
TEST_F(RavudGetTest, UsageErrorsExitWithTwo) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "URL and TARGET are required"},
      {{"http://127.0.0.1:1/a", "t", "--threads", "101"}, "from 1 to 100, got: 101"},
      {{"http://127.0.0.1:1/a", "t", "--threads", "0"}, "from 1 to 100, got: 0"},
      {{"http://127.0.0.1:1/a", "t", "--max-speed", "4294967296"}, "got: 4294967296"},
      {{"http://127.0.0.1:1/a", "t", "--slice-size", "99999999999999999999"}, "got: 99999999999999999999"},
      {{"http://127.0.0.1:1/a", "t", "--threads", "4x"}, "got: 4x"},
      {{"http://127.0.0.1:1/a", "t", "--bogus"}, "unknown option --bogus"},
      {{" ", "t"}, "URL is empty"},
      // An unset shell variable, and values that could never match.
      {{"http://127.0.0.1:1/a", "t", "--md5", ""}, "the hash must be hex digits"},
      {{"http://127.0.0.1:1/a", "t", "--md5", "zz"}, "got: 'zz'"},
      {{"http://127.0.0.1:1/a", "t", "--sha256", "0123456789abcdef0123456789abcdef"},
       "the hash must be hex digits"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.message;
    const std::string out = ReadFile(Out());
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // The usage text must follow every refusal, whether it comes from parsing or from main's hash
    // check.
    EXPECT_NE(out.find("usage: ravud-get"), std::string::npos) << out;
  }
}

TEST_F(RavudGetTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(ReadFile(Out()).find("Exit codes: 0 success, 2 usage error, 130 after Ctrl-C"),
            std::string::npos);
  EXPECT_EQ(Run({"--version"}), 0);
  // rfind at position 0 matches only if the output starts with this text.
  EXPECT_EQ(ReadFile(Out()).rfind("ravud-get ", 0), 0u);
}

TEST_F(RavudGetTest, DownloadEndsWithASummary) {
  Serve(300000);
  EXPECT_EQ(Run({server_->url("a.bin"), Target(), "--threads", "2"}), 0);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  const std::string out = ReadFile(Out());
  // 300000 / 1024 is 292.97, printed as 293.0. " in " follows the size directly because nothing
  // was resumed.
  EXPECT_NE(out.find("SUCCESSED: 293.0 KiB in "), std::string::npos) << out;
  EXPECT_NE(out.find("/s), " + Target()), std::string::npos) << out;
}

// 4 is the number of INVALID_TARGET_FILE_PATH. An existing folder is refused by main itself,
// before it creates the downloader; the path with a trailing slash gets that result from the
// downloader.
TEST_F(RavudGetTest, TargetThatIsNoFileIsRefusedBeforeDownloading) {
  Serve(1000);
  fs::create_directories(Target());
  EXPECT_EQ(Run({server_->url("a.bin"), Target()}), 4);
  EXPECT_NE(ReadFile(Out()).find("TARGET is a folder"), std::string::npos);
  // A path that ends in a separator names no file, whether or not it exists.
  EXPECT_EQ(Run({server_->url("a.bin"), (dir_ / "none").string() + "/"}), 4);
  EXPECT_NE(ReadFile(Out()).find("TARGET must end in a file name"), std::string::npos);
  // Neither run may have reached the server.
  EXPECT_TRUE(server_->requests().empty());
}

// The stated length is far more than a disk can hold, so the run fails before the 1000 real bytes
// matter. Without --verbose, the downloader's wording reaches stderr only through
// FailureReason::Line.
TEST_F(RavudGetTest, WhyTheTargetCannotBeMadeIsToldWithoutVerbose) {
  Serve(1000, {"--head-length=1125899906842624"});  // 1 PiB
  EXPECT_EQ(Run({server_->url("a.bin"), Target()}), 20);
  EXPECT_NE(ReadFile(Out()).find("not enough free space"), std::string::npos);
}

// 31 is the number of FETCH_FILE_INFO_FAILED, shared by all three cases; only the reason tells
// them apart. The 404 row pins the line to its end, while the others stop at the label because the
// text after it comes from curl and the system.
TEST_F(RavudGetTest, FailuresSayWhyInOneLineWithoutVerbose) {
  Serve(1000, {"--probe-delay-ms=5000"});
  const struct {
    std::string url;
    std::vector<std::string> options;
    const char* line;
  } cases[] = {
      {server_->url("missing.bin"), {}, "ravud-get: FETCH_FILE_INFO_FAILED: the server answered HTTP 404\n"},
      // Port 1 of loopback: nothing listens there.
      {"http://127.0.0.1:1/a.bin", {}, "ravud-get: FETCH_FILE_INFO_FAILED: cannot connect: "},
      // The server waits 5 s before it answers; the floor gives up after 1 s.
      {server_->url("a.bin"), {"--low-speed-time", "1"}, "ravud-get: FETCH_FILE_INFO_FAILED: time-out: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.url, Target()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Run(args), 31) << c.url;
    const std::string out = ReadFile(Out());
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    // One line, not the downloader's messages.
    EXPECT_EQ(out.find("Fetching file size"), std::string::npos) << out;
  }
  // Checks the last case's output: the result's name also stands alone on its own line, since a
  // failed run has no size to sum up.
  EXPECT_NE(ReadFile(Out()).find("\nFETCH_FILE_INFO_FAILED\n"), std::string::npos);
}

// unshare -rm gives the script its own user and mount namespaces, where it counts as root and may
// mount a tmpfs without real privileges.
TEST_F(RavudGetTest, ReadOnlyFolderIsReportedAsSuch) {
  // A read-only memory file system of our own: not another download's lock.
  if (RunTool({"unshare", "-rm", "true"}) != 0) GTEST_SKIP() << "no user namespaces here";
  Serve(1000);
  const std::string mount = (dir_ / "ro").string();
  fs::create_directories(mount);
  // 99 marks a refused mount, so it is not mistaken for one of the tool's own exit codes.
  const std::string script = "mount -t tmpfs -o ro,size=1m tmpfs '" + mount + "' || exit 99; "
                             "\"$RAVUD_GET\" '" + server_->url("a.bin") + "' '" + mount +
                             "/a.bin' >\"$OUT\" 2>&1";
  const int code = Shell(script, {"unshare", "-rm"});
  ASSERT_NE(code, 99) << "tmpfs mount refused";
  EXPECT_EQ(code, 20);
  const std::string out = ReadFile(Out());
  EXPECT_NE(out.find("read-only file system"), std::string::npos) << out;
  // A lock file that cannot be created must not be taken for one held by another download.
  EXPECT_EQ(out.find("ALREADY_DOWNLOADING"), std::string::npos) << out;
}

TEST_F(RavudGetTest, SignalStopsCleanlyAndTheRerunResumes) {
  // Throttled so that the signal arrives while the download is still running.
  Serve(400000, {"--throttle=100000"});
  // 128 plus the signal number: SIGINT is 2, SIGTERM is 15.
  for (const auto& [signal, code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    // Each round starts from nothing; what the TERM round leaves behind is what the rerun below
    // resumes.
    fs::remove_all(dir_ / "dl");
    // Waits until the index has content or the temporary file has disk blocks; %b counts allocated
    // blocks, so a file with a length but no data still gives 0. --cache-size 0 keeps data from
    // waiting in memory. A shell without job control starts background commands with SIGINT
    // ignored, but the tool installs its own handler, so INT still works. wait passes on the
    // tool's exit code.
    const std::string script = "\"$RAVUD_GET\" '" + server_->url("a.bin") + "' '" + Target() +
                               "' --cache-size 0 >\"$OUT\" 2>&1 & pid=$!; "
                               "while [ ! -s '" + Target() + ".efdindex' ] && "
                               "[ \"$(stat -c %b '" + Target() + ".ravud' 2>/dev/null || echo 0)\" = 0 ]; "
                               "do sleep 0.05; done; kill -" + signal + " $pid; wait $pid";
    EXPECT_EQ(Shell(script), code) << signal;
    EXPECT_NE(ReadFile(Out()).find("CANCELED"), std::string::npos) << signal;
    EXPECT_TRUE(fs::exists(Target() + ".efdindex")) << signal;
  }
  // --verbose is needed here for the "Load exist slice success." message checked below.
  EXPECT_EQ(Run({server_->url("a.bin"), Target(), "--verbose"}), 0);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  const std::string out = ReadFile(Out());
  EXPECT_NE(out.find("Load exist slice success.\n"), std::string::npos);
  // The summary's speed counts only what this run fetched.
  EXPECT_NE(out.find("SUCCESSED: 390.6 KiB ("), std::string::npos) << out;
  EXPECT_NE(out.find(" fetched) in "), std::string::npos) << out;
}

// The 600000 bytes fit into the 1 MiB at the start, so the failure has to come from a write during
// the download, not from a check beforehand.
TEST_F(RavudGetTest, FullDiskIsReportedAsSuch) {
  // A 1 MiB memory file system of our own, filled while the download runs.
  if (RunTool({"unshare", "-rm", "true"}) != 0) GTEST_SKIP() << "no user namespaces here";
  Serve(600000, {"--throttle=100000"});
  const std::string mount = (dir_ / "small").string();
  fs::create_directories(mount);
  const std::string target = mount + "/a.bin";
  // The filler starts only once the temporary file has blocks, so the download is already writing.
  // 2 MiB cannot fit into the mount, so head takes what is left and fails; its error is discarded,
  // and the script ends with the tool's code.
  const std::string script =
      "mount -t tmpfs -o size=1m tmpfs '" + mount + "' || exit 99; "
      "\"$RAVUD_GET\" '" + server_->url("a.bin") + "' '" + target +
      "' --cache-size 0 --verbose >\"$OUT\" 2>&1 & pid=$!; "
      "while [ \"$(stat -c %b '" + target + ".ravud' 2>/dev/null || echo 0)\" = 0 ]; do sleep 0.05; done; "
      "head -c 2M /dev/zero > '" + mount + "/filler' 2>/dev/null; wait $pid";
  const int code = Shell(script, {"unshare", "-rm"});
  ASSERT_NE(code, 99) << "tmpfs mount refused";
  // 34 is the number of NO_SPACE_LEFT, whose name is checked below.
  EXPECT_EQ(code, 34);
  const std::string out = ReadFile(Out());
  EXPECT_NE(out.find("no space left on device"), std::string::npos) << out;
  EXPECT_NE(out.find("NO_SPACE_LEFT"), std::string::npos) << out;
  // The disk filled before any index was saved: no index describes the
  // temporary file, so it does not stay to hold the disk.
  EXPECT_FALSE(fs::exists(target + ".efdindex")) << out;
  EXPECT_FALSE(fs::exists(target + ".ravud")) << out;
}

}  // namespace

// Runs the built velmora-sys on a temporary prefix and checks what it prints.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/prefix.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempPrefix;

// `code` stays -1 unless the child exits normally, so a run killed by a signal matches neither 0
// nor 1 in the checks below.
struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// Forks, points the child's stdout and stderr at two files in the prefix, and reads them back
// after the child has ended. Each call truncates both files, so a result holds the text of that
// run alone.
Output RunSys(const TempPrefix& prefix, std::vector<std::string> args) {
  const fs::path out_file = prefix / "stdout", err_file = prefix / "stderr";
  args.insert(args.begin(), VELMORA_SYS_PATH);
  // execv wants mutable, null-terminated char pointers. They point into the strings of `args`, so
  // the program path has to be inserted before this loop; a later insert could move the strings
  // and leave the pointers dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers the child copied from the test process; exit
    // would run and flush them a second time. Code 127 marks a failed setup or exec, and the tests
    // expect only 0 or 1.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Output result;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.code = WEXITSTATUS(status);
  result.out = ReadFile(out_file);
  result.err = ReadFile(err_file);
  return result;
}

constexpr char kOk[] = "The operation completed successfully.\n";

// The steps build on each other in one prefix: the queries depend on the adds, and the deletes at
// the end remove what was queried.
TEST(VelmoraSysReg, AddQueryDeleteRoundTrip) {
  TempPrefix prefix;
  const std::string key = "HKLM\\SOFTWARE\\Halvorn\\Velmora";
  // Covers input forms that print differently: a lower-case type name, decimal 2001 shown as
  // 0x7d1, upper-case 0x1F shown as 0x1f, and mixed-case hex 0a0B shown as 0A0B. The last entry
  // has no /t and is expected to come back as REG_SZ.
  const std::vector<std::vector<std::string>> adds = {
      {"/v", "InstallPath", "/t", "REG_SZ", "/d", "C:\\Program Files\\Halvorn\\Velmora"},
      {"/v", "ChannelId", "/t", "reg_qword", "/d", "2001"},
      {"/v", "Switch", "/t", "REG_DWORD", "/d", "0x1F"},
      {"/v", "Blob", "/t", "REG_BINARY", "/d", "0a0B"},
      {"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\Velmora"},
      {"/ve", "/d", "数据"},
  };
  for (const auto& extra : adds) {
    std::vector<std::string> args = {"reg", "add", key};
    args.insert(args.end(), extra.begin(), extra.end());
    const Output r = RunSys(prefix, args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kOk);
  }
  EXPECT_EQ(RunSys(prefix, {"reg", "add", key + "\\Image"}).code, 0);

  // The lookup ignores case, yet the header repeats the subkey path as typed and only the root is
  // normalised. Values are expected in the order they were added, followed by the subkey.
  Output r = RunSys(prefix, {"reg", "query", "hkey_local_machine\\software\\HALVORN\\velmora"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nHKEY_LOCAL_MACHINE\\software\\HALVORN\\velmora\n"
            "    InstallPath    REG_SZ    C:\\Program Files\\Halvorn\\Velmora\n"
            "    ChannelId    REG_QWORD    0x7d1\n"
            "    Switch    REG_DWORD    0x1f\n"
            "    Blob    REG_BINARY    0A0B\n"
            "    Path    REG_EXPAND_SZ    %TEMP%\\Velmora\n"
            "    (Default)    REG_SZ    数据\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\software\\HALVORN\\velmora\\Image\n");

  // With /v the value name is printed as stored, ChannelId, not as typed.
  r = RunSys(prefix, {"reg", "query", key, "/v", "channelid"});
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\n    ChannelId    REG_QWORD    0x7d1\n\n");
  // This value was not added by the test, so it has to exist in a new prefix already.
  r = RunSys(prefix, {"reg", "query", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "/v",
                   "CurrentMajorVersionNumber"});
  EXPECT_NE(r.out.find("    CurrentMajorVersionNumber    REG_DWORD    0xa\n"), std::string::npos) << r.out;

  // Overwriting needs /f.
  r = RunSys(prefix, {"reg", "add", key, "/v", "ChannelId", "/t", "REG_QWORD", "/d", "7"});
  EXPECT_EQ(r.code, 1);
  r = RunSys(prefix, {"reg", "add", key, "/v", "ChannelId", "/t", "REG_QWORD", "/d", "7", "/f"});
  EXPECT_EQ(r.code, 0);
  // The newline in the pattern matters: the old value's 0x7d1 also contains "0x7", but not "0x7"
  // at the end of a line.
  EXPECT_NE(RunSys(prefix, {"reg", "query", key, "/v", "ChannelId"}).out.find("0x7\n"), std::string::npos);

  r = RunSys(prefix, {"reg", "delete", key, "/v", "Blob", "/f"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(RunSys(prefix, {"reg", "query", key, "/v", "Blob"}).code, 1);
  // Deletes the parent of `key`, so the query that follows shows that subkeys go with it.
  r = RunSys(prefix, {"reg", "delete", "HKLM\\SOFTWARE\\Halvorn", "/f"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = RunSys(prefix, {"reg", "query", key});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");
}

TEST(VelmoraSysReg, BadInputGivesOneLineAndExitCodeOne) {
  TempPrefix prefix;
  // Some cases sit just past a limit: 0x100000000 is one more than a 32-bit value can hold, and
  // ABC has an odd number of hex digits, so it does not fill whole bytes.
  const std::vector<std::vector<std::string>> cases = {
      {"reg", "query", "HKXX\\SOFTWARE"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_MULTI_SZ", "/d", "x"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_DWORD", "/d", "0x100000000"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_DWORD", "/d", "-1"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_QWORD", "/d", "12abc"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_BINARY", "/d", "ABC"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/t", "REG_BINARY", "/d", "zz"},
      {"reg", "add", "HKLM", "/v", "a", "/d", "x"},
      {"reg", "add", "HKLM\\SOFTWARE\\X", "/bogus"},
      {"reg", "delete", "HKLM\\SOFTWARE\\Microsoft"},  // no /f
      {"reg", "delete", "HKLM\\SOFTWARE\\Missing", "/f"},
      {"reg", "frobnicate", "HKLM\\SOFTWARE"},
      {"path", "-u", "Q:\\nothing"},
      {"path", "-u", "relative\\path"},
      {"path", "-x", "/tmp"},
      {"nonsense"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Output r = RunSys(prefix, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Must come before the newline check: for an empty string, find gives npos and size() - 1
    // wraps to the same number, so that check would pass.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
  }
  // The refused delete left the key alone.
  EXPECT_EQ(RunSys(prefix, {"reg", "query", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"}).code, 0);
}

TEST(VelmoraSysReg, CorruptRegistryIsReportedAndLeftAsItWas) {
  TempPrefix prefix;
  const fs::path db = velmora::platform::PrefixDir() / "registry.db";
  std::string garbage;
  // 37 is odd, so the bytes run through all 256 values before repeating, starting 0, 37, 74. The
  // content is the same on every run.
  for (int i = 0; i < 6000; ++i) garbage.push_back(static_cast<char>(i * 37 % 256));
  velmora::testing::WriteFile(db, garbage);

  // Includes the two writing commands, since those could replace or recreate the file where a
  // query would not.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"reg", "query", "HKLM\\SOFTWARE"},
        std::vector<std::string>{"reg", "add", "HKLM\\SOFTWARE\\X", "/v", "a", "/d", "b"},
        std::vector<std::string>{"reg", "delete", "HKLM\\SOFTWARE\\X", "/f"}}) {
    const Output r = RunSys(prefix, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ERROR: " + db.string() + ": cannot open: file is not a database\n");
  }
  EXPECT_EQ(ReadFile(db), garbage);
}

TEST(VelmoraSysPath, MapsBothWaysLikeWinepath) {
  TempPrefix prefix;
  const fs::path dir = velmora::platform::PrefixDir();
  fs::create_directories(prefix / "data");
  // Makes d: a drive whose root is the data directory. The link call does not create parents, so
  // dosdevices must already exist in the prefix.
  fs::create_directory_symlink(prefix / "data", dir / "dosdevices" / "d:");

  // The result goes through the drive link and is not resolved to its target. The games directory
  // is never created, so mapping does not require the path to exist.
  Output r = RunSys(prefix, {"path", "-u", "C:\\Program Files\\Halvorn", "d:\\games"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "dosdevices" / "c:" / "Program Files" / "Halvorn").string() + "\n" +
                       (dir / "dosdevices" / "d:" / "games").string() + "\n");

  // The data directory also lies under /, which Z: covers, so the first result shows that the
  // closer drive D: wins; /usr/bin falls back to Z:.
  r = RunSys(prefix, {"path", "-w", (prefix / "data" / "games").string(), "/usr/bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "D:\\games\nZ:\\usr\\bin\n");

  // One bad path among good ones: the good ones still print, the exit code is 1.
  r = RunSys(prefix, {"path", "-u", "C:\\x", "Q:\\x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, (dir / "dosdevices" / "c:" / "x").string() + "\n");
  EXPECT_NE(r.err.find("Q:\\x"), std::string::npos);
}

}  // namespace

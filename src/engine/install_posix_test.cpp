// Pipeline cases that only Linux has: files carry mode bits there, and a
// Windows program is no program there.

#include <cerrno>
#include <system_error>

#include <unistd.h>

#include "engine/install_test_fixture.h"

namespace velmora::engine {
namespace {

using testing::InstallTest;
using testing::Recorder;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;
namespace fs = std::filesystem;
using nlohmann::json;

class InstallPosixTest : public InstallTest {
 protected:
  // A component whose Setup.exe has the given content and mode bits.
  CompStruct AddComponentWithSetup(const std::string& name, int type, const std::string& setup,
                                   fs::perms setup_perms) {
    const fs::path src = prefix_ / "build" / name;
    WriteFile(src / "Setup.exe", setup);
    fs::permissions(src / "Setup.exe", setup_perms);
    EXPECT_EQ(testing::RunTool({testing::SevenZip(), "a", "-t7z", "-mx0", (served_ / (name + ".7z")).string(), "."},
                               src),
              0);
    return Served(name, type);
  }
};

// Windows archives carry no mode bits: a Setup.exe without the execute bit
// runs all the same. One that is no program here (a Windows PE file) fails
// with the system's code, and the log says why.
TEST_F(InstallPosixTest, SetupWithoutModeBitsRunsAndAWindowsProgramFailsWithTheSystemCode) {
  const CompStruct plain = AddComponentWithSetup(
      "Plain", 1, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/setup-args.txt\"\n",
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  WriteManifest({plain});
  StartServer();
  {
    Recorder rec;
    Install engine(rec);
    engine.InstallMain();
    EXPECT_EQ(GlobalConfig::Get().error_code, 0);
    EXPECT_EQ(ReadFile(ComponentFolder("Plain") / "setup-args.txt"), "ran\n");
    EXPECT_EQ(rec.Docs().back(), json({{"state", "complete"}}));
  }

  const CompStruct pe = AddComponentWithSetup("Windows", 1, std::string("MZ\x90\0\3\0\0\0", 8) + std::string(200, '\0'),
                                              fs::perms::owner_all);
  WriteManifest({pe});
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  EXPECT_EQ(GlobalConfig::Get().error_code, 3);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, ENOEXEC);
  const std::string log = LogText();
  EXPECT_NE(log.find("InstallComps: setup program of Windows cannot be started: " +
                     std::system_category().message(ENOEXEC)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("InstallComps: execute setup fail\n"), std::string::npos);
  EXPECT_EQ(rec.WithState("error").size(), 1u);
}

// An opener that would answer 0 for a folder named Setup.exe is never asked:
// the folder fails to start as a program, with EISDIR.
TEST_F(InstallPosixTest, SetupFolderNeverReachesTheOpener) {
  const fs::path bin = prefix_ / "bin";
  WriteFile(bin / "xdg-open", "#!/bin/sh\ntouch \"$(dirname \"$0\")/opened\"\nexit 0\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  WriteManifest({AddArchive("Folder", 1, {{"Setup.exe/inside.txt", "x"}})});
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(GlobalConfig::Get().error_code, 3);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, EISDIR);
  EXPECT_FALSE(fs::exists(bin / "opened"));
  EXPECT_TRUE(rec.WithState("complete").empty());
}

// The same mapping in process, by permission bits, which do not stop root
// (the read-only mount of LinuxInstallerProgram covers root).
TEST_F(InstallPosixTest, WorkFolderWithoutWriteRightIsCodeTwoWithEacces) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  WriteManifest({AddComponent("A", 1)});
  StartServer();
  fs::permissions(WorkDir(), fs::perms::owner_read | fs::perms::owner_exec);
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();
  fs::permissions(WorkDir(), fs::perms::owner_all);
  EXPECT_EQ(GlobalConfig::Get().error_code, 2);
  EXPECT_EQ(GlobalConfig::Get().detail_code_0, 0);
  EXPECT_EQ(GlobalConfig::Get().detail_code_1, EACCES);
  EXPECT_NE(LogText().find("Download: working folder " + platform::WideToUtf8(GlobalConfig::Get().work_dir) +
                           " cannot be written: "),
            std::string::npos);
  EXPECT_EQ(FileRequests(), "");
}

}  // namespace
}  // namespace velmora::engine

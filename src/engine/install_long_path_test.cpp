// The whole pipeline with its work folder (the user's TEMP) past 260
// characters. On Windows every file call takes it through the
// extended-length form; what a user, the registry or a setup program sees
// keeps the plain form. (Wine takes long paths in any form: the form the
// system gets is shown by platform's file_system_win_test.cpp. The data
// folder stays short here: Wine can start no program from a folder past
// MAX_PATH, neither by its long name nor by its short one.)
#include <gtest/gtest.h>

#include "engine/install.h"
#include "engine/install_test_fixture.h"
#include "platform/file_system.h"

namespace velmora::engine {
namespace {

using testing::InstallTest;
using testing::ProductKey;
using testing::Recorder;
using velmora::testing::ReadFile;
using nlohmann::json;
namespace fs = std::filesystem;

bool HasExtendedForm(const std::string& text) { return text.find("\\\\?\\") != std::string::npos; }

TEST_F(InstallTest, WorkFolderPastTheOldPathLimitInstallsAndShowsOnlyPlainPaths) {
  GlobalConfig& config = GlobalConfig::Get();
  std::wstring deep = platform::TempFolder();
  while (deep.size() < 300) deep += L"\\a-folder-with-a-rather-long-name";
  config.work_dir = deep + L"\\Velmora";
  ASSERT_GT(config.work_dir.size(), 260u);
  // Left in the work folder by an earlier run for a component this release
  // no longer has: the stage removes it.
  std::error_code ec;
  ASSERT_TRUE(platform::CreateFolders(WorkDir(), ec)) << ec.message();
  velmora::testing::WriteFile(WorkDir() / "Retired.7z", "old bytes");

  const std::vector<CompStruct> comps = {AddComponent("VelmoraBox", 2, 0, 200000), AddComponent("VelmoraStore", 1)};
  WriteManifest(comps);
  StartServer();
  Recorder rec;
  Install engine(rec);
  engine.InstallMain();

  EXPECT_EQ(config.error_code, 0) << LogText();
  const std::vector<json> docs = rec.Docs();
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.back(), json({{"state", "complete"}}));
  EXPECT_FALSE(platform::PathExists(WorkDir() / "Retired.7z"));
  for (const CompStruct& c : comps) {
    const fs::path folder = ComponentFolder(c.name);
    EXPECT_TRUE(platform::PathExists(folder / "data" / "payload.bin")) << c.name;
    EXPECT_EQ(ReadFile(folder / "setup-args.txt"), "\n") << c.name;
    // The setup ran in its folder.
    const std::string cwd = ReadFile(folder / "cwd.txt");
    EXPECT_FALSE(HasExtendedForm(cwd)) << cwd;
    std::error_code same_ec;
    EXPECT_TRUE(fs::equivalent(fs::u8path(cwd), folder, same_ec)) << cwd;
    // Windows: what the setup got as its command line and as its own path.
    if (platform::PathExists(folder / "args.txt")) {
      EXPECT_EQ(ReadFile(folder / "args.txt"), "");
      EXPECT_FALSE(HasExtendedForm(ReadFile(folder / "self.txt"))) << ReadFile(folder / "self.txt");
    }
  }

  const std::wstring key = ProductKey();
  EXPECT_EQ(RegString(key, L"VelmoraData"), platform::WideToUtf8(config.data_path));
  EXPECT_EQ(RegString(key, L"InstallPath"), "C:\\Program Files\\Halvorn\\Velmora");
  const std::string log = LogText();
  EXPECT_NE(log.find("InstallMain: set registery2 success"), std::string::npos) << log;
  EXPECT_FALSE(HasExtendedForm(log)) << log;
}

}  // namespace
}  // namespace velmora::engine

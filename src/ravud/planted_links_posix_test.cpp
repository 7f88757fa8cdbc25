// Links planted beside the target (symbolic links: a POSIX file system's).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ravud/testing/download_fixture.h"
#include "ravud/testing/index_fixture.h"

namespace ravud {
namespace {

using testing::DownloadTest;
using testing::IndexTest;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

TEST_F(IndexTest, TempFileThatIsALinkIsNotOpened) {
  const std::string tmp = options_.target_file_path + ".ravud";
  WriteFile((dir_ / "victim.bin").string(), std::string(10, 'v'));
  std::filesystem::remove(tmp);
  std::filesystem::create_symlink(dir_ / "victim.bin", tmp);
  EXPECT_EQ(Load(), OPEN_TMP_FILE_FAILED);
}

TEST_F(IndexTest, PlantedLinksAreNotWrittenThrough) {
  // Links planted at the temporary file's and the index's paths: a new plan
  // and an index write replace the links and leave their targets alone.
  const std::string tmp = options_.target_file_path + ".ravud";
  const auto victim = dir_ / "victim.bin";
  WriteFile(victim.string(), "precious");
  for (const std::string& path : {tmp, index_path_}) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
  }
  auto manager = SliceManager::Create(&options_, "");
  manager->setFileInfo(10, "");
  ASSERT_EQ(manager->makeSlices(true), SUCCESSED);
  ASSERT_TRUE(manager->flushIndexFile());
  manager->slices().clear();
  EXPECT_EQ(ReadFile(victim.string()), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(tmp));
  EXPECT_FALSE(std::filesystem::is_symlink(index_path_));
  EXPECT_EQ(std::filesystem::file_size(tmp), 10u);
}

TEST_F(DownloadTest, LinkPlantedWhereTheTempFileGoesIsReplaced) {
  Serve("a.bin", 30000);
  const std::string victim = (dir_ / "victim.bin").string();
  WriteFile(victim, "precious");
  std::filesystem::create_directories(dir_ / "out");
  std::filesystem::create_symlink(victim, Target() + ".ravud");

  Ravud ravud;
  EXPECT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_EQ(ReadFile(victim), "precious");
}

}  // namespace
}  // namespace ravud

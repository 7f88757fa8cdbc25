// Objects another local user can put beside the target during a download:
// a FIFO where the index is read, a file renamed onto the temporary file
// after it was hashed, a small file put in its place mid-download. None of
// them is waited on, and none is delivered as the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ravud/hash/file_md5.h"
#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::DownloadTest;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

TEST_F(DownloadTest, FifoAtTheIndexIsNoIndexAndNeverWaitedOn) {
  Serve("a.bin", 200000);
  fs::create_directories(dir_ / "out");
  const std::string index = Target() + ".efdindex";
  ASSERT_EQ(::mkfifo(index.c_str(), 0644), 0);
  Ravud ravud;
  // Opening the FIFO to read it would wait for a writer for ever.
  EXPECT_EQ(Run(ravud), SUCCESSED);
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(index)));
}

// The bytes of `content` inverted: a file of the same size that is not it.
std::string Decoy(const std::string& content) {
  std::string decoy = content;
  for (char& c : decoy) c = static_cast<char>(~c);
  return decoy;
}

TEST_F(DownloadTest, FileRenamedOntoTheTempFileAfterItsHashIsNotDelivered) {
  Serve("a.bin", 300000);
  const std::string tmp = Target() + ".ravud";
  const std::string decoy = Decoy(content_);
  bool swapped = false;
  // Right after the hash is computed, before it is compared and the file
  // moved: a file of the same size takes the temporary file's name.
  on_verbose_ = [&](const std::string& message) {
    if (message.rfind("Temp file hash:", 0) != 0 || swapped) return;
    WriteFile(dir_ / "decoy.bin", decoy);
    fs::rename(dir_ / "decoy.bin", tmp);
    swapped = true;
  };
  Ravud ravud;
  ASSERT_EQ(ravud.setHashVerifyPolicy(ALWAYS, MD5, velmora::GetBufferMd5(content_.data(), content_.size())),
            SUCCESSED);
  const Result result = Run(ravud);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(result, RENAME_TMP_FILE_FAILED);
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_NE(Verbose().find("The temp file was replaced"), std::string::npos);
  // Nothing left that a later run would resume from.
  EXPECT_FALSE(fs::exists(Target() + ".efdindex"));
}

TEST_F(DownloadTest, SmallFilePutAtTheTempFileMidDownloadIsNotDelivered) {
  // No hash: only the check of what moves stands between the 13 bytes and
  // the target. An existing target stays as it was.
  Serve("a.bin", 300000, {"--throttle=3000000"});
  fs::create_directories(dir_ / "out");
  WriteFile(Target(), "the old file");
  const std::string tmp = Target() + ".ravud";
  bool swapped = false;
  on_verbose_ = [&](const std::string& message) {
    if (message != "Start downloading.\n" || swapped) return;
    fs::remove(tmp);
    WriteFile(tmp, "thirteen byte");
    swapped = true;
  };
  Ravud ravud;
  const Result result = Run(ravud);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(result, RENAME_TMP_FILE_FAILED);
  EXPECT_EQ(ReadFile(Target()), "the old file");
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_FALSE(fs::exists(Target() + ".efdindex"));
}

}  // namespace
}  // namespace ravud

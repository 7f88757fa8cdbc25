// A download whose target, temporary and index files lie past 260
// characters: the downloader's file calls take the extended-length form.
// (Wine takes long paths in any form; the form itself is checked by the
// platform's own test.)
#include <gtest/gtest.h>

#include <filesystem>

#include "ravud/host_path.h"
#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

using testing::DownloadTest;

TEST_F(DownloadTest, TargetPastTheOldPathLimitIsDownloaded) {
  Serve("a.bin", 300000);
  std::filesystem::path target = dir_ / "out";
  while (target.native().size() < 280) target /= "a-folder-with-a-rather-long-name";
  target /= "Velmora.7z";
  Ravud ravud;
  ravud.setThreadNum(2);
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  Result from_future = ravud.start(url_, Utf8Path(target), [](Result) {}).get();
  ASSERT_EQ(from_future, SUCCESSED);
  EXPECT_TRUE(velmora::testing::ReadFile(target) == content_);
  // The temporary and index files are gone again.
  EXPECT_FALSE(std::filesystem::exists(target.native() + L".ravud"));
  EXPECT_FALSE(std::filesystem::exists(target.native() + L".efdindex"));
}

}  // namespace
}  // namespace ravud

// Two copies of the program at once: the copies are forked, which only Linux can do.
#include "report/device_guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/ini_file.h"
#include "report/device_guid_test_facts.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;

using testing::DiskText;
using testing::FakeFacts;
using testing::kBrand;
using testing::kDisk;
using testing::kMac;
using testing::kMacText;

// Two copies of the program started together make one GUID between them.
TEST(DeviceGuid, TwoForkedInstancesStartedTogetherGiveTheSameText) {
  TempDir dir;
  const std::string block = "VXGuidTest" + std::to_string(getpid());
  const auto record = dir / "GlobalMgr.db";
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      DeviceGuidSource source(std::make_unique<FakeFacts>(kDisk, kBrand), record, block);
      const std::string text = source.Get();
      velmora::testing::WriteFile(dir / ("out" + std::to_string(i)), text);
      // Hold the block a moment so that both copies overlap.
      usleep(200 * 1000);
      _exit(0);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string a = ReadFile(dir / "out0");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a, ReadFile(dir / "out1"));
  EXPECT_EQ(a, Md5Hex(kMacText + DiskText()));
}


}  // namespace
}  // namespace velmora::report

// Two copies of the program at once: the copies are forked, which only Linux can do.
#include "report/device_guid.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/ini_file.h"
#include "support/temp_dir.h"

namespace velmora::report {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;

constexpr std::array<uint8_t, 6> kMac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::string kMacText = "001a2b3c4d5e";

class FakeFacts : public HardwareFacts {
 public:
  FakeFacts(std::optional<DiskIdentity> disk, std::string brand)
      : disk_(std::move(disk)), brand_(std::move(brand)) {}
  std::vector<NetAdapter> Adapters() override {
    NetAdapter a;
    a.name = "eth0";
    a.address = kMac;
    a.if_type = 6;
    a.rank = 0;
    return {a};
  }
  std::optional<DiskIdentity> Disk() override { return disk_; }
  std::string Brand() override { return brand_; }

 private:
  std::optional<DiskIdentity> disk_;
  std::string brand_;
};

const DiskIdentity kDisk{"S3Z1NB0K123456", "Samsung SSD 860", "RVT02B6Q"};
const std::string kBrand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";

std::string DiskText() { return DiskIdentityText(kDisk); }

// Two copies of the program started together make one GUID between them.
TEST(DeviceGuid, TwoInstancesStartedTogetherGiveTheSameText) {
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

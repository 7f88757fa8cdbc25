#include "ui/feedback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/global_config.h"
#include "support/temp_dir.h"
#include "sysinfo/display_adapters_posix.h"

namespace velmora::ui {
namespace {

using sysinfo::DisplayAdapterNames;

TEST(Feedback, UrlCarriesTheStateOfMachineAndInstall) {
  velmora::testing::TempPrefix prefix;
  setenv("VELMORA_FEEDBACK_URL", "https://feedback.test", 1);
  setenv("VELMORA_AVATAR_URL", "https://feedback.test/logo.png", 1);
  GlobalConfig& cfg = GlobalConfig::Get();
  cfg.card_state = 2;
  cfg.error_code = 2;
  cfg.detail_code_0 = 0;
  cfg.detail_code_1 = 0;
  const std::string state = InstallStateText();
  EXPECT_EQ(state, "state-2-code-2-d1-0-d2-0");
  const std::string id = "0123456789abcdef0123456789ab9f3a";
  const std::string url = BuildFeedbackUrl(id, "velmora-install", state, "");
  const std::string head = "https://feedback.test/product/440012?nickname=隐士9f3a"
                           "&avatar=\"https://feedback.test/logo.png\"&openid=" + id + "&clientInfo=";
  EXPECT_EQ(url.substr(0, head.size()), head) << url;
  const std::string tail = "&clientVersion=1.0.0.0|1.0.0.0&osVersion=windows|10.0.19045"
                           "&customInfo=velmora-install|state-2-code-2-d1-0-d2-0|null";
  ASSERT_GE(url.size(), tail.size());
  EXPECT_EQ(url.substr(url.size() - tail.size()), tail) << url;
  // clientInfo: CPU|adapters|whole GiB, exactly two bars.
  std::string info = url.substr(head.size(), url.size() - tail.size() - head.size());
  EXPECT_EQ(std::count(info.begin(), info.end(), '|'), 2) << info;
  // Empty parts of the custom information read "null".
  EXPECT_NE(BuildFeedbackUrl(id, "", "", "").find("&customInfo=null|null|null"), std::string::npos);
  cfg.card_state = 0;
  cfg.error_code = 0;
  unsetenv("VELMORA_FEEDBACK_URL");
  unsetenv("VELMORA_AVATAR_URL");
}

TEST(DisplayAdapters, NamesEachAdapterOnceInByteOrder) {
  velmora::testing::TempDir dir;
  namespace fs = std::filesystem;
  auto card = [&](const std::string& name, const std::string& vendor, const std::string& device,
                  const std::string& driver) {
    fs::path dev = dir / "drm" / name / "device";
    fs::create_directories(dev);
    if (!vendor.empty()) velmora::testing::WriteFile(dev / "vendor", vendor + "\n");
    if (!device.empty()) velmora::testing::WriteFile(dev / "device", device + "\n");
    if (!driver.empty()) {
      fs::create_directories(dir / "drivers" / driver);
      fs::create_symlink(dir / "drivers" / driver, dev / "driver");
    }
  };
  card("card0", "0x8086", "0x3E92", "i915");
  card("card0-HDMI-A-1", "0x10de", "0x1c82", "");  // an output, not an adapter
  card("card1", "0x1af4", "0x1050", "virtio-pci");  // not in the database: driver name
  card("card2", "0x8086", "0x3e92", "i915");        // a second card of the same kind
  card("card3", "0x10de", "0x1c82", "nouveau");
  card("renderD128", "0x8086", "0x3e92", "i915");
  velmora::testing::WriteFile(dir / "pci.ids",
                              "# test database\n"
                              "10de  NVIDIA Corporation\n"
                              "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
                              "\t\t1043 8613  Phoenix GeForce GTX 1050 Ti\n"
                              "8086  Intel Corporation\n"
                              "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
                              "C 03  Display controller\n"
                              "\t00  VGA compatible controller\n");
  EXPECT_EQ(DisplayAdapterNames(dir / "drm", dir / "pci.ids"),
            (std::vector<std::string>{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]",
                                      "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]", "virtio-pci"}));
  EXPECT_TRUE(DisplayAdapterNames(dir / "missing", dir / "pci.ids").empty());
}

}  // namespace
}  // namespace velmora::ui

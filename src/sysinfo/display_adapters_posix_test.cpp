/*
 * Checks the card naming against a made-up sysfs tree and a small PCI database, both built in a
 * temporary folder, so the result doesn't depend on the hardware of the machine running it.
 */
#include "sysinfo/display_adapters_posix.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmora::sysinfo {
namespace {

TEST(DisplayAdapters, NamesEachAdapterOnceInByteOrder) {
  velmora::testing::TempDir dir;
  namespace fs = std::filesystem;
  // Lays out one sysfs entry; an empty argument leaves that file or link out. The trailing
  // newlines imitate sysfs.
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
  // Upper-case digits on purpose: the database below spells this id 3e92, so the match relies on
  // lower-casing.
  card("card0", "0x8086", "0x3E92", "i915");
  card("card0-HDMI-A-1", "0x10de", "0x1c82", "");  // an output, not an adapter
  card("card1", "0x1af4", "0x1050", "virtio-pci");  // not in the database: driver name
  card("card2", "0x8086", "0x3e92", "i915");        // a second card of the same kind
  card("card3", "0x10de", "0x1c82", "nouveau");
  card("renderD128", "0x8086", "0x3e92", "i915");
  // Holds one line of each kind the parser must tell apart, including a two-tab subsystem line and
  // a class section at the end.
  velmora::testing::WriteFile(dir / "pci.ids",
                              "# test database\n"
                              "10de  NVIDIA Corporation\n"
                              "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
                              "\t\t1043 8613  Phoenix GeForce GTX 1050 Ti\n"
                              "8086  Intel Corporation\n"
                              "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
                              "C 03  Display controller\n"
                              "\t00  VGA compatible controller\n");
  // card0 and card2 merge into one Intel entry. Byte order puts upper-case letters before
  // lower-case ones, hence "virtio-pci" last.
  EXPECT_EQ(DisplayAdapterNames(dir / "drm", dir / "pci.ids"),
            (std::vector<std::string>{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]",
                                      "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]", "virtio-pci"}));
  // A missing DRM folder means no adapters, not an error.
  EXPECT_TRUE(DisplayAdapterNames(dir / "missing", dir / "pci.ids").empty());
}

}  // namespace
}  // namespace velmora::sysinfo

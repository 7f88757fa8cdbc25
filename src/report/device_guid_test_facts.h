#pragma once
// Made-up hardware facts for the device GUID tests: one Ethernet adapter, a
// disk and a processor brand of the test's choosing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/hardware_facts.h"

namespace velmora::report::testing {

inline constexpr std::array<uint8_t, 6> kMac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
inline const std::string kMacText = "001a2b3c4d5e";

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

inline const DiskIdentity kDisk{"S3Z1NB0K123456", "Samsung SSD 860", "RVT02B6Q"};
inline const std::string kBrand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";

inline std::string DiskText() { return DiskIdentityText(kDisk); }

}  // namespace velmora::report::testing

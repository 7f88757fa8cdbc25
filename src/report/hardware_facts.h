#pragma once
// The hardware facts the machine GUID is made from, behind an interface so
// that tests can give made-up machines.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::report {

struct NetAdapter {
  std::string name;
  std::array<uint8_t, 6> address{};
  // Interface type as Windows numbers it: 6 Ethernet, 71 IEEE 802.11, 24
  // loopback, 1 other.
  int if_type = 1;
  // 0 physical PCI Ethernet, 1 wireless, 2 other physical, 3 virtual or unknown.
  int rank = 3;
};

struct DiskIdentity {
  std::string serial;
  std::string model;
  std::string firmware;
};

class HardwareFacts {
 public:
  virtual ~HardwareFacts() = default;
  // Adapters in the system's order.
  virtual std::vector<NetAdapter> Adapters() = 0;
  // The first disk that answers; nullopt when none does.
  virtual std::optional<DiskIdentity> Disk() = 0;
  // The processor's brand text; "" when it gives none.
  virtual std::string Brand() = 0;
};

// Facts of this host: /sys/class/net, /sys/block, CPUID.
std::unique_ptr<HardwareFacts> MakeHostHardwareFacts();

// The chosen adapter's address as 12 lowercase hexadecimal digits: the first
// adapter with a non-zero address, replaced by a later one only when that is
// Ethernet (6) or type 23 and ranked strictly lower. "1a2b3c4d5e6f" when no
// adapter has an address.
std::string ChooseMacText(const std::vector<NetAdapter>& adapters);

// Serial, model and firmware joined without separators.
std::string DiskIdentityText(const DiskIdentity& disk);

}  // namespace velmora::report

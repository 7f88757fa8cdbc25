// Host facts on Linux, mapped onto what the Windows adapter list, registry and
// disk queries give:
// - Adapters: /sys/class/net in interface-index order, loopback left out (the
//   Windows adapter list has none). Type: a "wireless" or "phy80211" entry
//   gives 71, ARPHRD_ETHER (type file 1) gives 6, anything else 1. Rank: a
//   device link whose path runs through PCI but not USB is a PCI card (0),
//   wireless is 1, another device link (USB and the like) is 2, no device link
//   (bridges, tunnels, veth) is 3.
// - Disk: /sys/block/sd* then /sys/block/nvme*, in name order; model, revision
//   ("rev" or "firmware_rev") and serial ("serial", else unit serial number
//   VPD page 0x80) from the device folder; the first with a serial answers.
// - Brand: CPUID leaves 0x80000002..4 through sysinfo::QueryProcessor.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/hardware_facts.h"
#include "sysinfo/system_info.h"

namespace velmora::report {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Trim(std::string s) {
  const auto not_space = [](unsigned char c) { return !std::isspace(c) && c != 0; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>& out) {
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5]) != 6)
    return false;
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(v[i]);
  return true;
}

// Unit serial number page: byte 3 is the length, the serial follows from byte 4.
std::string SerialFromVpd80(const std::string& page) {
  if (page.size() < 4) return {};
  const size_t len = static_cast<unsigned char>(page[3]);
  return page.substr(4, std::min(len, page.size() - 4));
}

class HostHardwareFacts : public HardwareFacts {
 public:
  std::vector<NetAdapter> Adapters() override {
    std::vector<std::pair<int, NetAdapter>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
      const fs::path dir = entry.path();
      const int arp_type = std::atoi(ReadText(dir / "type").c_str());
      if (arp_type == 772) continue;  // loopback
      NetAdapter a;
      a.name = dir.filename().string();
      if (!ParseMac(Trim(ReadText(dir / "address")), a.address)) continue;
      const bool wireless = fs::exists(dir / "wireless") || fs::exists(dir / "phy80211");
      a.if_type = wireless ? 71 : arp_type == 1 ? 6 : 1;
      std::error_code dev_ec;
      const fs::path device = fs::canonical(dir / "device", dev_ec);
      const std::string dev = dev_ec ? std::string() : device.string();
      if (dev.empty())
        a.rank = 3;
      else if (wireless)
        a.rank = 1;
      else if (dev.find("/pci") != std::string::npos && dev.find("/usb") == std::string::npos &&
               arp_type == 1)
        a.rank = 0;
      else
        a.rank = 2;
      found.emplace_back(std::atoi(ReadText(dir / "ifindex").c_str()), std::move(a));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<NetAdapter> out;
    for (auto& [index, a] : found) out.push_back(std::move(a));
    return out;
  }

  std::optional<DiskIdentity> Disk() override {
    std::vector<fs::path> disks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("sd", 0) == 0 || name.rfind("nvme", 0) == 0) disks.push_back(entry.path());
    }
    std::sort(disks.begin(), disks.end(), [](const fs::path& a, const fs::path& b) {
      const bool an = a.filename().string().rfind("nvme", 0) == 0;
      const bool bn = b.filename().string().rfind("nvme", 0) == 0;
      return an != bn ? bn : a < b;  // sd* first
    });
    for (const auto& disk : disks) {
      const fs::path dev = disk / "device";
      DiskIdentity id;
      id.serial = Trim(ReadText(dev / "serial"));
      if (id.serial.empty()) id.serial = Trim(SerialFromVpd80(ReadText(dev / "vpd_pg80")));
      if (id.serial.empty()) continue;
      id.model = Trim(ReadText(dev / "model"));
      id.firmware = Trim(ReadText(dev / "rev"));
      if (id.firmware.empty()) id.firmware = Trim(ReadText(dev / "firmware_rev"));
      return id;
    }
    return std::nullopt;
  }

  std::string Brand() override { return sysinfo::QueryProcessor().brand; }
};

}  // namespace

std::unique_ptr<HardwareFacts> MakeHostHardwareFacts() {
  return std::make_unique<HostHardwareFacts>();
}

}  // namespace velmora::report

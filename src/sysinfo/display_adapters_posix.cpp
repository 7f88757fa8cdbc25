/*
 * Names the machine's graphics cards by joining two sources: the PCI ids and driver link that
 * sysfs keeps for each DRM card, and a text database of vendor and device names. The cards are
 * gathered first, so that one pass over the database can serve them all. Ids are matched as text,
 * which is why the sysfs side is brought to the database's form before the lookup.
 */
#include "sysinfo/display_adapters_posix.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "platform/text.h"

namespace velmora::sysinfo {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives "", which the caller takes as no id. Extraction stops at the
// newline, so "0x3E92\n" becomes "3e92".
std::string ReadId(const fs::path& file) {
  std::ifstream in(file);
  std::string id;
  in >> id;
  if (id.starts_with("0x")) id.erase(0, 2);
  return platform::ToLowerAscii(id);
}

// Looks up only the ids asked for, so the whole database is never held.
std::map<std::pair<std::string, std::string>, std::string> PciNames(
    const fs::path& pci_ids, const std::set<std::pair<std::string, std::string>>& wanted) {
  std::map<std::pair<std::string, std::string>, std::string> names;
  std::ifstream in(pci_ids);
  std::string line, vendor, vendor_name;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("C ")) break;  // device classes follow the vendors
    // Indentation gives the level: no tab is a vendor, one tab a device of the last vendor seen,
    // two tabs a subsystem, which is skipped.
    if (line[0] != '\t') {
      vendor = line.substr(0, 4);
      vendor_name = line.size() > 6 ? line.substr(6) : "";
      continue;
    }
    // In "\t3e92  CoffeeLake" the id fills columns 1 to 4 and the name starts at 7.
    if (line.size() > 7 && line[1] != '\t') {
      std::string device = line.substr(1, 4);
      if (wanted.count({vendor, device})) names[{vendor, device}] = vendor_name + " " + line.substr(7);
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> DisplayAdapterNames(const fs::path& drm_root, const fs::path& pci_ids) {
  static const std::regex card("card[0-9]+");
  struct Card {
    std::string vendor, device, driver;
  };
  std::vector<Card> cards;
  std::error_code ec;
  // With the error code, a missing root yields an empty loop instead of an exception.
  for (auto& entry : fs::directory_iterator(drm_root, ec)) {
    if (!std::regex_match(entry.path().filename().string(), card)) continue;
    fs::path dev = entry.path() / "device";
    Card c{ReadId(dev / "vendor"), ReadId(dev / "device"), ""};
    // The link's last path component is the driver's name; without a link it stays empty.
    fs::path driver = fs::read_symlink(dev / "driver", ec);
    if (!ec) c.driver = driver.filename().string();
    ec.clear();
    cards.push_back(std::move(c));
  }
  std::set<std::pair<std::string, std::string>> wanted;
  for (auto& c : cards) {
    if (!c.vendor.empty() && !c.device.empty()) wanted.insert({c.vendor, c.device});
  }
  auto pci = wanted.empty() ? decltype(PciNames(pci_ids, wanted)){} : PciNames(pci_ids, wanted);
  std::set<std::string> names;  // std::string orders by byte value
  for (auto& c : cards) {
    // Cards lacking an id were never looked up, so they too fall back to the driver; with no
    // driver either, the card is dropped.
    auto it = pci.find({c.vendor, c.device});
    if (it != pci.end()) names.insert(it->second);
    else if (!c.driver.empty()) names.insert(c.driver);
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> DisplayAdapterNames() {
  return DisplayAdapterNames("/sys/class/drm", "/usr/share/misc/pci.ids");
}

}  // namespace velmora::sysinfo

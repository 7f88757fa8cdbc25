/*
 * Reduces adapter and disk facts to identity texts, working only from its arguments.
 */
#include "report/hardware_facts.h"

#include <algorithm>

namespace velmora::report {

std::string ChooseMacText(const std::vector<NetAdapter>& adapters) {
  const NetAdapter* chosen = nullptr;
  for (const auto& a : adapters) {
    if (std::all_of(a.address.begin(), a.address.end(), [](uint8_t b) { return b == 0; }))
      continue;
    // The first adapter with an address is taken whatever its type; a later Ethernet one of equal
    // rank, or a wireless one (71) of any rank, leaves it in place.
    if (!chosen || ((a.if_type == 6 || a.if_type == 23) && a.rank < chosen->rank)) chosen = &a;
  }
  if (!chosen) return "1a2b3c4d5e6f";
  std::string text;
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : chosen->address) {
    // High half first, so 0x0A gives "0a".
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::string DiskIdentityText(const DiskIdentity& disk) {
  return disk.serial + disk.model + disk.firmware;
}

}  // namespace velmora::report

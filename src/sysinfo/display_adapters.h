#pragma once
// The display adapters of the machine as the system describes them.

#include <string>
#include <vector>

namespace velmora::sysinfo {

// Each adapter's description (UTF-8), every distinct text once, sorted by
// byte value; empty when there is none.
std::vector<std::string> DisplayAdapterNames();

}  // namespace velmora::sysinfo

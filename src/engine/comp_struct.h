#pragma once
// One component of the update service's answer: what to fetch, how to check
// it and where it goes.

#include <cstdint>
#include <string>

namespace velmora::engine {

struct CompStruct {
  uint64_t size = 0;
  int32_t type = 0;     // 1 store component, 2 virtual-machine box, 3 Android image
  std::string name;     // base name of the archive and of the component folder
  std::string url;
  std::string md5;      // hexadecimal, compared ignoring case
  std::string version;
};

}  // namespace velmora::engine

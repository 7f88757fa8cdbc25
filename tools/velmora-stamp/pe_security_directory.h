#pragma once
// The security (certificate table) directory entry of a Windows PE file.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::stamp {

struct SecurityDirectory {
  uint64_t entry_offset = 0;  // file offset of the entry's {offset, size} pair
  uint32_t table_offset = 0;  // file offset of the certificate table (0: none)
  uint32_t table_size = 0;
};

// The entry of a PE32 or PE32+ file; nullopt for a file that is not PE or has
// no room for the entry in its optional header.
std::optional<SecurityDirectory> FindSecurityDirectory(std::string_view file);

}  // namespace velmora::stamp

/*
 * Walks from the DOS header through the PE signature to the optional header's data directories and
 * returns the security entry found there, or nullopt at the first check that does not hold. The
 * table's offset and size are returned as stored, without a test against the file's size.
 */
#include "pe_security_directory.h"

namespace velmora::stamp {
namespace {

uint32_t Le(std::string_view bytes, uint64_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

constexpr uint32_t kSecurityIndex = 4;

}  // namespace

std::optional<SecurityDirectory> FindSecurityDirectory(std::string_view file) {
  if (file.size() < 0x40 || file.substr(0, 2) != "MZ") return std::nullopt;
  const uint64_t pe = Le(file, 0x3C, 4);
  const uint64_t optional_header = pe + 4 + 20;
  // The size test comes first because substr throws when its start lies past the end.
  if (optional_header + 2 > file.size() || file.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  const uint32_t optional_size = Le(file, pe + 4 + 16, 2);
  uint64_t count_at = 0;
  switch (Le(file, optional_header, 2)) {
    case 0x10B: count_at = 92; break;   // PE32
    case 0x20B: count_at = 108; break;  // PE32+
    default: return std::nullopt;
  }
  // Four 8-byte entries come before this one: 92 + 4 + 32 = 128 for PE32, 144 for PE32+.
  const uint64_t entry = count_at + 4 + kSecurityIndex * 8;
  if (entry + 8 > optional_size || optional_header + entry + 8 > file.size() ||
      Le(file, optional_header + count_at, 4) <= kSecurityIndex) {
    return std::nullopt;
  }
  SecurityDirectory dir;
  dir.entry_offset = optional_header + entry;
  dir.table_offset = Le(file, dir.entry_offset, 4);
  dir.table_size = Le(file, dir.entry_offset + 4, 4);
  return dir;
}

}  // namespace velmora::stamp

/*
 * Gives the memory size in two ways: as online sysfs memory blocks times the block size, in KiB,
 * and as sysconf's page count times the page size, in bytes.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "sysinfo/system_info.h"
#include "sysinfo/system_info_posix.h"

namespace velmora::sysinfo {
namespace fs = std::filesystem;

uint64_t InstalledMemoryKiBFrom(const fs::path& memory_dir) {
  // block_size_bytes is hexadecimal without a prefix ("8000000" = 128 MiB).
  std::ifstream size_file(memory_dir / "block_size_bytes");
  std::string size_text;
  if (!(size_file >> size_text)) return 0;
  uint64_t block_size = 0;
  try {
    size_t used = 0;
    block_size = std::stoull(size_text, &used, 16);
    // Rejects trailing characters, since stoull would read "80zz" as 0x80.
    if (used != size_text.size()) return 0;
  } catch (...) {
    return 0;
  }

  uint64_t online_blocks = 0;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives an empty walk and so a result of 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(memory_dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Lets memory12 through but not a bare "memory" or other names with that prefix.
    if (!name.starts_with("memory") || name.size() == 6 ||
        name.find_first_not_of("0123456789", 6) != std::string::npos)
      continue;
    std::ifstream state_file(entry.path() / "state");
    std::string state;
    if (state_file >> state && state == "online") ++online_blocks;
  }
  // For example, 64 blocks of 128 MiB give 8388608 KiB, or 8 GiB.
  return online_blocks * block_size / 1024;
}

uint64_t InstalledMemoryKiB() { return InstalledMemoryKiBFrom("/sys/devices/system/memory"); }

uint64_t TotalPhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace velmora::sysinfo

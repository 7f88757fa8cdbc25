/*
 * Judges a relative path by its text alone, without looking at the disk.
 */
#include "engine/archive/archive_extract.h"

namespace velmora::engine {

bool StaysInside(const std::filesystem::path& relative) {
  if (relative.empty() || relative.has_root_path()) return false;
  int depth = 0;
  for (const auto& part : relative) {
    if (part == "..") {
      // "a/../../b" counts 1, 0, -1 and is refused here.
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

}  // namespace velmora::engine

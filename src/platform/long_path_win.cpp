#include "platform/long_path.h"

namespace velmora::platform {

std::filesystem::path FileApiPath(const std::filesystem::path& path) {
  return std::filesystem::path(ExtendedLengthPath(path.native()));
}

}  // namespace velmora::platform

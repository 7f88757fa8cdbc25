/*
 * Opens an archive by its path and passes the held file to the overload that unpacks it.
 */
#include "engine/archive/archive_extract.h"

#include "platform/held_file.h"

namespace velmora::engine {

ExtractResult ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& target) {
  platform::HeldFile file;
  if (!file.Open(archive)) {
    // A u8string does not convert to std::string, hence the copy.
    const std::u8string name = archive.u8string();
    return ExtractResult{false, file.error(), "open archive " + std::string(name.begin(), name.end())};
  }
  return ExtractArchive(file, target);
}

}  // namespace velmora::engine

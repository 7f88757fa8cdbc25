#pragma once
// A folder path past 260 characters inside a test's own temporary folder
// (not created).

#include <filesystem>

#include "support/temp_dir.h"

namespace velmora::platform::testing {

inline std::filesystem::path LongFolder(const velmora::testing::TempDir& dir) {
  std::filesystem::path folder = dir / "long";
  while (folder.native().size() < 300) folder /= "a-folder-with-a-rather-long-name";
  return folder;
}

}  // namespace velmora::platform::testing

#pragma once
// What the probe learns about the URL.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravud {

struct FileInfo {
  bool accept_ranges = true;
  int64_t content_length = -1;
  std::string content_md5;
  std::string redirect_url;
};

// Header parser of the probe: one header line per call; fills `info`.
void ParseProbeHeaderLine(const char* data, size_t length, FileInfo& info);

}  // namespace ravud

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
  // Length and validators are those of the last response in the redirect
  // chain.
  std::string etag;
  std::string last_modified;

  // What identifies this version of the file: the ETag, else Last-Modified;
  // empty when the server gave neither.
  const std::string& validator() const { return etag.empty() ? last_modified : etag; }
};

// Header parser of the probe: one header line per call; fills `info`.
void ParseProbeHeaderLine(const char* data, size_t length, FileInfo& info);

}  // namespace ravud

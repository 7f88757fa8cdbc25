#include "ravud/file_info.h"

#include <cstdlib>
#include <string>

#include "ravud/text_compare.h"

namespace ravud {

void ParseProbeHeaderLine(const char* data, size_t length, FileInfo& info) {
  if (length <= 1) return;
  const std::string line(data, length);
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response begins (the next hop of a redirect chain): only the
    // last one's length and validators describe the file; a redirect's own
    // length is that of its little body.
    info.content_length = -1;
    info.etag.clear();
    info.last_modified.clear();
    return;
  }
  const size_t colon = line.find(": ");
  if (colon == std::string::npos) return;
  std::string name = line.substr(0, colon);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string value = line.substr(colon + 2);
  if (value.size() >= 2) value.resize(value.size() - 2);  // the line's CR LF
  if (name == "content-length") {
    info.content_length = std::strtoll(value.c_str(), nullptr, 10);
  } else if (name == "content-md5") {
    info.content_md5 = value;
  } else if (name == "etag") {
    info.etag = value;
  } else if (name == "last-modified") {
    info.last_modified = value;
  } else if (name == "accept-ranges") {
    if (EqualsIgnoreCase(value, "none")) info.accept_ranges = false;
  }
}

}  // namespace ravud

#include "platform/stdio_file.h"

#include <string>

#include "platform/long_path.h"
namespace velmora::platform {

std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode) {
  // Modes are plain ASCII letters, so widening byte by byte is exact.
  std::wstring wide_mode;
  for (const char* c = mode; *c; ++c) wide_mode.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return _wfopen(FileApiPath(path).c_str(), wide_mode.c_str());
}

}  // namespace velmora::platform

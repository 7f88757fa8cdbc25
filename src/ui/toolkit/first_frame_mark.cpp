#include "ui/toolkit/first_frame_mark.h"

#include <chrono>
#include <cstdlib>

#include "platform/stdio_file.h"

namespace velmora::ui {

void MarkFirstFrame(const std::string& class_name) {
  const char* mark = std::getenv("VELMORA_UI_FIRST_FRAME_MARK");
  if (!mark || !*mark) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (FILE* f = platform::OpenStdioFile(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(mark))), "a")) {
    std::fprintf(f, "%s %lld\n", class_name.c_str(), static_cast<long long>(now.count()));
    std::fclose(f);
  }
}

}  // namespace velmora::ui

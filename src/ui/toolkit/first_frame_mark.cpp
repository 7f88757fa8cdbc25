/*
 * Appends one timestamped line per mark to the file named by the environment variable, with the
 * public functions differing only in the prefix they put before the name.
 */
#include "ui/toolkit/first_frame_mark.h"

#include <chrono>
#include <cstdlib>

#include "platform/stdio_file.h"

namespace velmora::ui {
namespace {

void AppendMark(const std::string& what) {
  const char* mark = std::getenv("VELMORA_UI_FIRST_FRAME_MARK");
  if (!mark || !*mark) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Opened and closed for each mark, so finished lines do not wait in a buffer.
  if (FILE* f = platform::OpenStdioFile(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(mark))), "a")) {
    std::fprintf(f, "%s %lld\n", what.c_str(), static_cast<long long>(now.count()));
    std::fclose(f);
  }
}

}  // namespace

void MarkFirstFrame(const std::string& class_name) { AppendMark(class_name); }

void MarkStartupStep(const std::string& step) { AppendMark("step " + step); }

void MarkExitStep(const std::string& step) { AppendMark("exit " + step); }

}  // namespace velmora::ui

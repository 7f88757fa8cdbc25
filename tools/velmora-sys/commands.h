#pragma once
// The commands of velmora-sys. Each gets argv[0] = its own name ("reg") and
// the arguments after it, and returns the process exit code (0 success, 1 bad
// input or failure, with one line on stderr).

int RegCommand(int argc, char** argv);
int PathCommand(int argc, char** argv);
int DrivesCommand(int argc, char** argv);

#include <filesystem>
#include <string>

// A path as UTF-8 text, and back, the same on every platform.
inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
inline std::filesystem::path PathFromUtf8(const char* text) {
  return std::filesystem::path(std::u8string(text, text + std::char_traits<char>::length(text)));
}

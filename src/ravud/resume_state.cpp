#include "ravud/resume_state.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ravud/slice_manager.h"
#include "ravud/system_files.h"

namespace ravud {

std::optional<int64_t> resumableBytes(const std::string& target_file_path) {
  FILE* file = OpenForReading(target_file_path + kIndexFileSuffix);
  if (file == nullptr) return std::nullopt;
  std::string content;
  char buffer[16384];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  std::fclose(file);
  if (content.compare(0, kIndexTagLength, kIndexTag) != 0) return std::nullopt;
  // The JSON text runs up to the first zero byte, if any.
  std::string text = content.substr(kIndexTagLength);
  text.resize(std::strlen(text.c_str()));
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (!root.is_object()) return std::nullopt;
  try {
    const int64_t file_size = root.at("file_size").get<int64_t>();
    if (file_size < 0) return std::nullopt;
    int64_t done = 0;
    const auto slices = root.find("slices");
    if (slices != root.end() && slices->is_array()) {
      for (const auto& slice : *slices) {
        const int64_t capacity = slice.at("capacity").get<int64_t>();
        if (capacity < 0 || capacity > file_size - done) return std::nullopt;
        done += capacity;
      }
    }
    return done;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace ravud

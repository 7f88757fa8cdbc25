/*
 * Adds up the bytes each slice of a saved index claims, and gives nothing if the index cannot be
 * trusted to add up.
 */
#include "ravud/resume_state.h"

#include <nlohmann/json.hpp>

#include "ravud/slice_manager.h"

namespace ravud {

std::optional<int64_t> resumableBytes(const std::string& target_file_path) {
  std::string text;
  if (ReadIndexText(target_file_path + kIndexFileSuffix, text) != IndexRead::kRead) return std::nullopt;
  // With exceptions off, broken text gives a discarded value, which is not an object.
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
        // Subtracting avoids overflowing the sum: with size 10 and done 5, a capacity of 9 exceeds
        // the remaining 5.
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

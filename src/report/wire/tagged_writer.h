#pragma once
// Writer of the tagged binary encoding the reporting service speaks: every
// value is a head (tag + type) followed by its body, integers in the smallest
// type that holds them, big-endian throughout.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::report::wire {

// Type numbers of the heads.
enum TagType : uint8_t {
  kInt8 = 0,
  kInt16 = 1,
  kInt32 = 2,
  kInt64 = 3,
  kFloat = 4,
  kDouble = 5,
  kShortText = 6,
  kLongText = 7,
  kMap = 8,
  kList = 9,
  kStructBegin = 10,
  kStructEnd = 11,
  kZero = 12,
  kByteString = 13,
};

// A map written in its own entry order (the upload header is not in key order).
using TextPairs = std::vector<std::pair<std::string, std::string>>;

class TagWriter {
 public:
  void Head(uint8_t tag, TagType type);
  void Int(uint8_t tag, int64_t value);
  void Text(uint8_t tag, std::string_view text);
  void ByteString(uint8_t tag, std::span<const uint8_t> bytes);
  // Any map of text to text (std::map or TextPairs), in its iteration order.
  template <typename Map>
  void TextMap(uint8_t tag, const Map& map) {
    Head(tag, kMap);
    Int(0, static_cast<int64_t>(map.size()));
    for (const auto& [key, value] : map) {
      Text(0, key);
      Text(1, value);
    }
  }
  // A map of text to byte string.
  template <typename Map>
  void BytesMap(uint8_t tag, const Map& map) {
    Head(tag, kMap);
    Int(0, static_cast<int64_t>(map.size()));
    for (const auto& [key, value] : map) {
      Text(0, key);
      ByteString(1, value);
    }
  }
  // The head of a list; the caller then writes `count` elements with tag 0.
  void ListBegin(uint8_t tag, size_t count);
  // A structure that stands as a field or list element: begin head, fields
  // (written by the caller in increasing tag order), end head.
  void StructBegin(uint8_t tag) { Head(tag, kStructBegin); }
  void StructEnd() { Head(0, kStructEnd); }

  const std::vector<uint8_t>& bytes() const { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void BigEndian(uint64_t value, int size);

  std::vector<uint8_t> out_;
};

}  // namespace velmora::report::wire

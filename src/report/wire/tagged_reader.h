#pragma once
// Reader of the tagged binary encoding. Fields are looked up in increasing tag
// order from the current position; smaller tags are skipped, and a larger tag,
// a structure end or the end of the data means the field is absent. Every
// error (truncated data, a wrong type, a negative count, an over-long text, an
// absent required field) is sticky: the reader stops and every later call
// fails. No input can make it read outside the data it was given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "report/wire/tagged_writer.h"

namespace velmora::report::wire {

// Longest text (type 7) the reader accepts.
inline constexpr uint32_t kMaxTextLength = 104'857'600;

using BytePairs = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class TagReader {
 public:
  explicit TagReader(std::span<const uint8_t> data) : data_(data) {}

  bool ok() const { return !failed_; }
  size_t position() const { return pos_; }

  // Integer field `width` bytes wide (1, 2, 4 or 8): accepts type 12 and the
  // integer types no wider than the field. An absent optional field leaves
  // `out` unchanged.
  bool Int(uint8_t tag, int width, bool required, int64_t& out);
  bool Text(uint8_t tag, bool required, std::string& out);
  bool ByteString(uint8_t tag, bool required, std::vector<uint8_t>& out);
  bool TextMap(uint8_t tag, bool required, TextPairs& out);
  bool BytesMap(uint8_t tag, bool required, BytePairs& out);
  // List head and element count; the caller then reads `count` elements with
  // tag 0. `count` is 0 when the list is absent.
  bool ListBegin(uint8_t tag, bool required, int64_t& count);
  // Structure standing as a field or element. `present` tells whether it was
  // there; when it was, read its fields and then call StructEnd, which skips
  // any remaining fields up to and including the matching end head.
  bool StructBegin(uint8_t tag, bool required, bool& present);
  bool StructEnd();

 private:
  template <typename Pairs, typename ReadValue>
  bool Map(uint8_t tag, bool required, Pairs& out, ReadValue read_value);
  // Positions the reader after the head of field `tag` when it is present.
  bool Find(uint8_t tag, bool required, bool& found, uint8_t& type);
  bool ReadHead(uint8_t& tag, uint8_t& type);
  bool ReadBigEndian(int size, uint64_t& out);
  bool ReadIntBody(uint8_t type, int width, int64_t& out);
  bool ReadCount(int64_t& count);
  bool ReadTextBody(uint8_t type, std::string& out);
  // The inner type-0 head and the length of a byte string, checked against
  // what is left of the data.
  bool ReadByteStringLength(int64_t& length);
  bool ReadByteStringBody(std::vector<uint8_t>& out);
  bool SkipBytes(uint64_t size);
  bool SkipBody(uint8_t type);
  bool Fail() {
    failed_ = true;
    return false;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
  int depth_ = 0;
};

}  // namespace velmora::report::wire

/*
 * Appends tagged values to one growing buffer, so bytes stand in call order and nothing is patched
 * afterwards. Text lengths go out as raw big-endian numbers. Byte string lengths and list counts
 * are written as tag 0 integers.
 */
#include "report/wire/tagged_writer.h"

namespace velmora::report::wire {

void TagWriter::Head(uint8_t tag, TagType type) {
  // Tags up to 14 share a byte with the type, and larger ones follow 0xF in a byte of their own:
  // with type 6, tag 2 gives 0x26 and tag 20 gives 0xF6 0x14.
  if (tag < 15) {
    out_.push_back(static_cast<uint8_t>(tag << 4 | type));
  } else {
    out_.push_back(static_cast<uint8_t>(0xF0 | type));
    out_.push_back(tag);
  }
}

void TagWriter::BigEndian(uint64_t value, int size) {
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
    out_.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void TagWriter::Int(uint8_t tag, int64_t value) {
  // Zero is a head without a body; 200 is past INT8_MAX and takes two bytes, 0x00 0xC8.
  if (value == 0) {
    Head(tag, kZero);
  } else if (value >= INT8_MIN && value <= INT8_MAX) {
    Head(tag, kInt8);
    BigEndian(static_cast<uint64_t>(value), 1);
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    Head(tag, kInt16);
    BigEndian(static_cast<uint64_t>(value), 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    Head(tag, kInt32);
    BigEndian(static_cast<uint64_t>(value), 4);
  } else {
    Head(tag, kInt64);
    BigEndian(static_cast<uint64_t>(value), 8);
  }
}

void TagWriter::Text(uint8_t tag, std::string_view text) {
  if (text.size() < 256) {
    Head(tag, kShortText);
    BigEndian(text.size(), 1);
  } else {
    Head(tag, kLongText);
    BigEndian(text.size(), 4);
  }
  out_.insert(out_.end(), text.begin(), text.end());
}

void TagWriter::ByteString(uint8_t tag, std::span<const uint8_t> bytes) {
  Head(tag, kByteString);
  Head(0, kInt8);
  Int(0, static_cast<int64_t>(bytes.size()));
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void TagWriter::ListBegin(uint8_t tag, size_t count) {
  Head(tag, kList);
  Int(0, static_cast<int64_t>(count));
}

}  // namespace velmora::report::wire

/*
 * Reads tagged fields from a byte span in a single forward pass. A typed read calls Find, which
 * skips lower tags and stops at the wanted field, a higher tag or a structure end; a body reader
 * for the found type then takes the value. Fields must therefore be requested in ascending tag
 * order. The methods share the position, a failure flag that ends further reading once set, and a
 * nesting depth that counts opened and skipped structures alike.
 */
#include "report/wire/tagged_reader.h"

namespace velmora::report::wire {
namespace {

// Nesting deeper than this (maps in lists in structures ...) is refused, so
// crafted input cannot exhaust the stack while skipping.
constexpr int kMaxDepth = 64;

// Gives 0 for a type that is not an integer with a body, which ReadIntBody takes as a refusal.
int WidthOf(uint8_t type) {
  switch (type) {
    case kInt8: return 1;
    case kInt16: return 2;
    case kInt32: return 4;
    case kInt64: return 8;
    default: return 0;
  }
}

}  // namespace

// Splits 0x16 into tag 1 and type 6. A high half of 15 means that the tag is in the next byte, so
// 0xF7 0x0F is tag 15 with type 7.
bool TagReader::ReadHead(uint8_t& tag, uint8_t& type) {
  if (failed_ || pos_ >= data_.size()) return Fail();
  const uint8_t first = data_[pos_++];
  type = first & 0x0F;
  tag = first >> 4;
  if (tag == 15) {
    if (pos_ >= data_.size()) return Fail();
    tag = data_[pos_++];
  }
  return true;
}

bool TagReader::ReadBigEndian(int size, uint64_t& out) {
  if (failed_ || data_.size() - pos_ < static_cast<size_t>(size)) return Fail();
  out = 0;
  for (int i = 0; i < size; ++i) out = out << 8 | data_[pos_++];
  return true;
}

bool TagReader::SkipBytes(uint64_t size) {
  // The position never passes the end, so the subtraction cannot wrap; adding an input-controlled
  // size to the position instead could overflow.
  if (failed_ || data_.size() - pos_ < size) return Fail();
  pos_ += static_cast<size_t>(size);
  return true;
}

// Success with `found` false means that an optional field is absent. Callers must test `found`
// before they use `type`, which may still hold the type of another field.
bool TagReader::Find(uint8_t tag, bool required, bool& found, uint8_t& type) {
  found = false;
  while (!failed_) {
    if (pos_ >= data_.size()) break;
    const size_t head_start = pos_;
    uint8_t head_tag = 0;
    if (!ReadHead(head_tag, type)) return false;
    // The end head 0x0B carries tag 0, so it must be tested before the tags are compared, or a
    // search for tag 0 would take it for the field. Stepping back leaves the head for the next
    // read.
    if (type == kStructEnd || head_tag > tag) {
      pos_ = head_start;
      break;
    }
    if (head_tag == tag) {
      found = true;
      return true;
    }
    if (!SkipBody(type)) return false;
  }
  if (failed_) return false;
  if (required) return Fail();
  return true;
}

bool TagReader::ReadIntBody(uint8_t type, int width, int64_t& out) {
  if (type == kZero) {
    out = 0;
    return true;
  }
  const int size = WidthOf(type);
  if (size == 0 || size > width) return Fail();
  uint64_t raw = 0;
  if (!ReadBigEndian(size, raw)) return false;
  // Sign-extend from the body's width.
  const int unused = 64 - size * 8;
  // Moves the body's sign bit to the top and shifts back arithmetically: the int8 0xFF becomes -1,
  // while the int16 0x0080 stays 128.
  out = unused ? static_cast<int64_t>(raw << unused) >> unused : static_cast<int64_t>(raw);
  return true;
}

bool TagReader::Int(uint8_t tag, int width, bool required, int64_t& out) {
  bool found = false;
  uint8_t type = 0;
  if (!Find(tag, required, found, type)) return false;
  return !found || ReadIntBody(type, width, out);
}

// A count is itself an integer field at tag 0 of at most four bytes, so an empty container may
// give it as the single byte 0x0C.
bool TagReader::ReadCount(int64_t& count) {
  count = 0;
  if (!Int(0, 4, true, count)) return false;
  return count >= 0 || Fail();
}

bool TagReader::ReadTextBody(uint8_t type, std::string& out) {
  uint64_t length = 0;
  if (type == kShortText) {
    if (!ReadBigEndian(1, length)) return false;
  } else if (type == kLongText) {
    if (!ReadBigEndian(4, length)) return false;
    if (length > kMaxTextLength) return Fail();
  } else {
    return Fail();
  }
  if (data_.size() - pos_ < length) return Fail();
  out.assign(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<size_t>(length));
  pos_ += static_cast<size_t>(length);
  return true;
}

// An absent optional text is a success that leaves `out` alone, so a default set by the caller
// survives.
bool TagReader::Text(uint8_t tag, bool required, std::string& out) {
  bool found = false;
  uint8_t type = 0;
  if (!Find(tag, required, found, type)) return false;
  return !found || ReadTextBody(type, out);
}

// Expects an inner head of type int8, whose tag is ignored, and then the length. The length is
// checked against the remaining data here, so the callers can use it directly.
bool TagReader::ReadByteStringLength(int64_t& length) {
  uint8_t inner_tag = 0, inner_type = 0;
  if (!ReadHead(inner_tag, inner_type)) return false;
  if (inner_type != kInt8) return Fail();
  if (!ReadCount(length)) return false;
  return data_.size() - pos_ >= static_cast<uint64_t>(length) || Fail();
}

bool TagReader::ReadByteStringBody(std::vector<uint8_t>& out) {
  int64_t length = 0;
  if (!ReadByteStringLength(length)) return false;
  out.assign(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
             data_.begin() + static_cast<std::ptrdiff_t>(pos_ + static_cast<size_t>(length)));
  pos_ += static_cast<size_t>(length);
  return true;
}

bool TagReader::ByteString(uint8_t tag, bool required, std::vector<uint8_t>& out) {
  bool found = false;
  uint8_t type = 0;
  if (!Find(tag, required, found, type)) return false;
  if (!found) return true;
  if (type != kByteString) return Fail();
  return ReadByteStringBody(out);
}

// Both map shapes: text keys at tag 0, values at tag 1 read by `read_value`.
template <typename Pairs, typename ReadValue>
bool TagReader::Map(uint8_t tag, bool required, Pairs& out, ReadValue read_value) {
  bool found = false;
  uint8_t type = 0;
  if (!Find(tag, required, found, type)) return false;
  if (!found) return true;
  if (type != kMap) return Fail();
  int64_t count = 0;
  if (!ReadCount(count)) return false;
  out.clear();
  // The count comes from the input, so no space is reserved for it: a huge count fails at the
  // first missing entry. After a failure `out` keeps the entries read so far.
  for (int64_t i = 0; i < count; ++i) {
    std::string key;
    typename Pairs::value_type::second_type value;
    if (!Text(0, true, key) || !read_value(value)) return false;
    out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

bool TagReader::TextMap(uint8_t tag, bool required, TextPairs& out) {
  return Map(tag, required, out, [this](std::string& value) { return Text(1, true, value); });
}

bool TagReader::BytesMap(uint8_t tag, bool required, BytePairs& out) {
  return Map(tag, required, out,
             [this](std::vector<uint8_t>& value) { return ByteString(1, true, value); });
}

// Reads no elements: the caller takes `count` of them itself. An absent optional list gives a
// count of zero.
bool TagReader::ListBegin(uint8_t tag, bool required, int64_t& count) {
  count = 0;
  bool found = false;
  uint8_t type = 0;
  if (!Find(tag, required, found, type)) return false;
  if (!found) return true;
  if (type != kList) return Fail();
  return ReadCount(count);
}

bool TagReader::StructBegin(uint8_t tag, bool required, bool& present) {
  uint8_t type = 0;
  if (!Find(tag, required, present, type)) return false;
  if (!present) return true;
  if (type != kStructBegin) return Fail();
  if (++depth_ > kMaxDepth) return Fail();
  return true;
}

// Skips the fields that the caller did not ask for, up to the end of the current structure. Inner
// structures consume their own ends through SkipBody, so the first end seen here is the matching
// one.
bool TagReader::StructEnd() {
  while (!failed_) {
    uint8_t tag = 0, type = 0;
    if (!ReadHead(tag, type)) return false;
    if (type == kStructEnd) {
      --depth_;
      return true;
    }
    if (!SkipBody(type)) return false;
  }
  return false;
}

bool TagReader::SkipBody(uint8_t type) {
  if (failed_) return false;
  switch (type) {
    case kInt8: return SkipBytes(1);
    case kInt16: return SkipBytes(2);
    case kInt32:
    case kFloat: return SkipBytes(4);
    case kInt64:
    case kDouble: return SkipBytes(8);
    case kShortText:
    case kLongText: {
      uint64_t length = 0;
      if (!ReadBigEndian(type == kShortText ? 1 : 4, length)) return false;
      if (type == kLongText && length > kMaxTextLength) return Fail();
      return SkipBytes(length);
    }
    case kMap:
    case kList: {
      int64_t count = 0;
      if (!ReadCount(count)) return false;
      if (++depth_ > kMaxDepth) return Fail();
      // A map entry is two fields, key and value. The count fits in 31 bits, so doubling it cannot
      // overflow 64.
      const int64_t values = type == kMap ? count * 2 : count;
      for (int64_t i = 0; i < values; ++i) {
        uint8_t tag = 0, inner = 0;
        if (!ReadHead(tag, inner) || !SkipBody(inner)) return false;
      }
      --depth_;
      return true;
    }
    case kStructBegin:
      if (++depth_ > kMaxDepth) return Fail();
      // StructEnd also lowers the depth raised above.
      return StructEnd();
    // Neither type has a body, so the head already read was all of it.
    case kStructEnd:
    case kZero: return true;
    case kByteString: {
      int64_t length = 0;
      return ReadByteStringLength(length) && SkipBytes(static_cast<uint64_t>(length));
    }
    default: return Fail();
  }
}

}  // namespace velmora::report::wire

/*
 * Packs a parameter map into one string of length-prefixed texts; reading it back relies on key
 * and value strictly alternating.
 */
#include "report/flat_params.h"

#include <cstdint>

namespace velmora::report {
namespace {

void PutText(std::string& out, const std::string& text) {
  const auto n = static_cast<uint32_t>(text.size());
  // Low byte first on any host: a length of 300 goes out as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(n >> shift));
  out.append(text);
}

std::string TakeText(const std::string& in, size_t& pos) {
  uint32_t n = 0;
  // The uint8_t cast keeps a byte above 0x7F from sign-extending over the others where char is
  // signed.
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
  pos += 4;
  std::string text = in.substr(pos, n);
  pos += n;
  return text;
}

}  // namespace

FlatParams::FlatParams(const ParamMap& params) {
  size_t size = 0;
  // Two 4-byte lengths make the 8: {"a", "b"} reserves room for the 10 bytes written below.
  for (const auto& [key, value] : params) size += 8 + key.size() + value.size();
  data_.reserve(size);
  for (const auto& [key, value] : params) {
    PutText(data_, key);
    PutText(data_, value);
  }
}

ParamMap FlatParams::ToMap() const {
  ParamMap map;
  size_t pos = 0;
  while (pos < data_.size()) {
    std::string key = TakeText(data_, pos);
    std::string value = TakeText(data_, pos);
    // Entries were written in key order: each one goes at the end.
    map.emplace_hint(map.end(), std::move(key), std::move(value));
  }
  return map;
}

}  // namespace velmora::report

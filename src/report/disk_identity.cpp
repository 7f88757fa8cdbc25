/*
 * Turns raw answers of disk queries into clean serial, model and firmware texts. There are two
 * separate paths: IdentityFromIdentify cuts word ranges out of an identify block, while
 * SerialFromProperty decodes a descriptor text and swaps its character pairs. Both end in
 * TrimSpaces.
 */
#include "report/disk_identity.h"

namespace velmora::report {
namespace {

bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// A space counts as the digit 0, so " 1" is the byte 0x01; -1 means no digit.
int HexValue(char c) {
  if (c == ' ') return 0;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string TrimSpaces(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string IdentifyWordsText(std::span<const uint8_t> identify, size_t first, size_t last) {
  std::string out;
  // The second condition ends the loop at the last whole word when the block is shorter than asked
  // for.
  for (size_t word = first; word <= last && 2 * word + 1 < identify.size(); ++word) {
    // The block is little-endian words; each word's text starts with its high byte.
    out += static_cast<char>(identify[2 * word + 1]);
    out += static_cast<char>(identify[2 * word]);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

std::optional<DiskIdentity> IdentityFromIdentify(std::span<const uint8_t> identify) {
  // Word 46 is the last one read and ends at byte 93, hence 94 bytes.
  if (identify.size() < 2 * 47) return std::nullopt;
  DiskIdentity id;
  id.serial = TrimSpaces(IdentifyWordsText(identify, 10, 19));
  id.model = TrimSpaces(IdentifyWordsText(identify, 27, 46));
  id.firmware = TrimSpaces(IdentifyWordsText(identify, 23, 26));
  return id;
}

std::string DecodePropertyText(std::string_view text) {
  bool hex = !text.empty() && text.size() % 2 == 0;
  std::string decoded;
  for (size_t i = 0; hex && i < text.size(); i += 2) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      hex = false;
      break;
    }
    const auto byte = static_cast<unsigned char>(hi * 16 + lo);
    // One unprintable byte rejects the whole decoding: "4142" gives "AB", but "ABCD" starts with
    // 0xAB and is returned as it stands.
    if (byte != 0 && !IsPrintable(byte)) {
      hex = false;
      break;
    }
    if (byte != 0) decoded += static_cast<char>(byte);
  }
  if (hex) return decoded;
  for (const char c : text)
    if (!IsPrintable(static_cast<unsigned char>(c))) return {};
  return std::string(text);
}

std::string SerialFromProperty(std::string_view text) {
  std::string serial = DecodePropertyText(text);
  // Swapping comes before trimming, since removing a leading space first would shift the pairs. An
  // odd last character stays put.
  for (size_t i = 0; i + 1 < serial.size(); i += 2) std::swap(serial[i], serial[i + 1]);
  return TrimSpaces(serial);
}

}  // namespace velmora::report

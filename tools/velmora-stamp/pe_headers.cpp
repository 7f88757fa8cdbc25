/*
 * Finds the checksum field and the certificate table of a PE file by following offsets stored in
 * its headers, and computes the checksum. Header parsing checks its bounds before it reads, but
 * hands back the table's offset and size as stored. Walking the certificate entries is the step
 * that tests them against the file's size.
 */
#include "pe_headers.h"

namespace velmora::stamp {
namespace {

// Starts at the highest byte, so the bytes 0B 01 read with width 2 give 0x010B. There is no bounds
// check: the caller must know that at + width lies within the data.
uint32_t Le(std::string_view bytes, uint64_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

constexpr uint32_t kSecurityIndex = 4;
constexpr uint64_t kChecksumInOptionalHeader = 64;
constexpr uint64_t kCertificateHeader = 8;  // dwLength, wRevision, wCertificateType

}  // namespace

uint32_t ReadLe32(std::string_view bytes, uint64_t at) { return Le(bytes, at, 4); }

void WriteLe32(std::string& bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::optional<PeHeaders> ReadPeHeaders(std::string_view file) {
  if (file.size() < 0x40 || file.substr(0, 2) != "MZ") return std::nullopt;
  const uint64_t pe = Le(file, 0x3C, 4);
  // Skips the 4-byte signature and the 20-byte COFF header. The sum is 64-bit, so a large stored
  // offset cannot wrap around and pass the size test below.
  const uint64_t optional_header = pe + 4 + 20;
  if (optional_header + 2 > file.size() || file.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  const uint32_t optional_size = Le(file, pe + 4 + 16, 2);
  uint64_t count_at = 0;
  switch (Le(file, optional_header, 2)) {
    case 0x10B: count_at = 92; break;   // PE32
    case 0x20B: count_at = 108; break;  // PE32+
    default: return std::nullopt;
  }
  // Skips the 4-byte directory count and four 8-byte entries: 92 + 4 + 32 = 128 for PE32, 144 for
  // PE32+.
  const uint64_t entry = count_at + 4 + kSecurityIndex * 8;
  // The entry must lie inside both the declared optional header and the file, and the directory
  // count must be at least 5 for index 4 to exist.
  if (entry + 8 > optional_size || optional_header + entry + 8 > file.size() ||
      Le(file, optional_header + count_at, 4) <= kSecurityIndex) {
    return std::nullopt;
  }
  PeHeaders headers;
  headers.checksum_offset = optional_header + kChecksumInOptionalHeader;
  headers.entry_offset = optional_header + entry;
  headers.table_offset = Le(file, headers.entry_offset, 4);
  headers.table_size = Le(file, headers.entry_offset + 4, 4);
  return headers;
}

uint32_t ComputePeChecksum(std::string_view file, uint64_t checksum_offset) {
  uint64_t sum = 0;
  for (uint64_t at = 0; at < file.size(); at += 2) {
    if (at == checksum_offset || at == checksum_offset + 2) continue;
    uint32_t word = static_cast<unsigned char>(file[at]);
    // In a file of odd length the last byte is summed as a word whose high byte is zero.
    if (at + 1 < file.size()) word |= uint32_t{static_cast<unsigned char>(file[at + 1])} << 8;
    sum += word;
    // Folds the carry back in: 0xFFFF + 2 = 0x10001 becomes 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

std::optional<uint64_t> LastCertificateEntry(std::string_view file, const PeHeaders& pe) {
  const uint64_t end = uint64_t{pe.table_offset} + pe.table_size;
  if (pe.table_offset == 0 || pe.table_size == 0 || end > file.size()) return std::nullopt;
  std::optional<uint64_t> last;
  for (uint64_t at = pe.table_offset; at < end;) {
    if (at + kCertificateHeader > end) return std::nullopt;
    const uint32_t length = ReadLe32(file, at);
    // The minimum length also guarantees progress; a length of 0 would otherwise keep the loop at
    // the same entry.
    if (length < kCertificateHeader || at + length > end) return std::nullopt;
    last = at;
    // Rounds up to the next multiple of 8, so an entry of length 13 advances by 16.
    at += (uint64_t{length} + 7) / 8 * 8;
  }
  return last;
}

}  // namespace velmora::stamp

#pragma once
// The parts of a Windows PE file that stamping touches: the header checksum,
// the security (certificate table) directory entry and the certificate
// entries (WIN_CERTIFICATE) in that table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::stamp {

struct PeHeaders {
  uint64_t checksum_offset = 0;  // file offset of the optional header's CheckSum
  uint64_t entry_offset = 0;     // file offset of the security entry's {offset, size} pair
  uint32_t table_offset = 0;     // file offset of the certificate table (0: none)
  uint32_t table_size = 0;
};

// The headers of a PE32 or PE32+ file; nullopt for a file that is not PE or
// has no room for the security entry in its optional header.
std::optional<PeHeaders> ReadPeHeaders(std::string_view file);

// The checksum the image loader and imagehlp compute: the file's 16-bit words,
// the CheckSum field left out, added with end-around carry, plus the length.
uint32_t ComputePeChecksum(std::string_view file, uint64_t checksum_offset);

// Each certificate entry starts on an 8-byte boundary, and its dwLength
// (the first 4 bytes, header included) reaches at most to the next one.
// The offset of the last entry when the entries fill the table exactly;
// nullopt when the table is empty or an entry does not fit.
std::optional<uint64_t> LastCertificateEntry(std::string_view file, const PeHeaders& pe);

uint32_t ReadLe32(std::string_view bytes, uint64_t at);
void WriteLe32(std::string& bytes, uint64_t at, uint32_t value);

}  // namespace velmora::stamp

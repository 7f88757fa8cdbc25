/*
 * Holds the digest code that is the same on each platform: hex text, the algorithm behind each
 * subclass, and CRC-32 through zlib. SystemDigest::hex() formats what final() stored, while the
 * CRC is a running value.
 */
#include "ravud/hash/digest.h"

#include <zlib.h>

#include <cstdio>

namespace ravud {

void SystemDigest::hex(std::string& out) const { out = ToHex(digest_, digest_size_); }

Md5Digest::Md5Digest() : SystemDigest(DigestAlgorithm::kMd5) {}
CSHA1::CSHA1() : SystemDigest(DigestAlgorithm::kSha1) {}
Sha256Digest::Sha256Digest() : SystemDigest(DigestAlgorithm::kSha256) {}

void Crc32Digest::reset() { crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0)); }

void Crc32Digest::update(const void* data, size_t length) {
  const auto* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    // zlib's length type can be narrower than size_t, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc_ = static_cast<uint32_t>(crc32(crc_, p, chunk));
    p += chunk;
    length -= chunk;
  }
}

void Crc32Digest::hex(std::string& out) const {
  char text[9];
  // Eight zero-padded digits and the terminator fill the buffer exactly.
  std::snprintf(text, sizeof text, "%08x", crc_);
  out = text;
}

std::string ToHex(const unsigned char* bytes, size_t length, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // High nibble first: 0xcb gives "cb".
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace ravud

#include "ravud/hash/digest.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

namespace ravud {

EvpDigest::EvpDigest(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) { reset(); }

EvpDigest::~EvpDigest() { EVP_MD_CTX_free(ctx_); }

void EvpDigest::reset() {
  if (ctx_ != nullptr) EVP_DigestInit_ex(ctx_, md_, nullptr);
}

void EvpDigest::update(const void* data, size_t length) {
  if (ctx_ != nullptr && length > 0) EVP_DigestUpdate(ctx_, data, length);
}

void EvpDigest::final() {
  digest_size_ = 0;
  if (ctx_ != nullptr) EVP_DigestFinal_ex(ctx_, digest_, &digest_size_);
  reset();
}

void EvpDigest::hex(std::string& out) const { out = ToHex(digest_, digest_size_); }

Md5Digest::Md5Digest() : EvpDigest(EVP_md5()) {}
CSHA1::CSHA1() : EvpDigest(EVP_sha1()) {}
Sha256Digest::Sha256Digest() : EvpDigest(EVP_sha256()) {}

void Crc32Digest::reset() { crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0)); }

void Crc32Digest::update(const void* data, size_t length) {
  const auto* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc_ = static_cast<uint32_t>(crc32(crc_, p, chunk));
    p += chunk;
    length -= chunk;
  }
}

void Crc32Digest::hex(std::string& out) const {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc_);
  out = text;
}

std::string ToHex(const unsigned char* bytes, size_t length, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace ravud

#pragma once
// Digest objects with one face (reset, update, final, hex) over OpenSSL's EVP
// (MD5, SHA-1, SHA-256) and zlib's crc32. Hex output is lower case.

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace ravud {

class Digest {
 public:
  virtual ~Digest() = default;
  virtual void reset() = 0;
  virtual void update(const void* data, size_t length) = 0;
  virtual void final() = 0;
  // The digest of the last final() as lower-case hex.
  virtual void hex(std::string& out) const = 0;
};

class EvpDigest : public Digest {
 public:
  explicit EvpDigest(const EVP_MD* md);
  ~EvpDigest() override;
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  void reset() override;
  void update(const void* data, size_t length) override;
  void final() override;
  void hex(std::string& out) const override;
  // Raw digest bytes of the last final().
  const unsigned char* bytes() const { return digest_; }
  unsigned size() const { return digest_size_; }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
  unsigned char digest_[64] = {};
  unsigned digest_size_ = 0;
};

class Md5Digest : public EvpDigest {
 public:
  Md5Digest();
};

class CSHA1 : public EvpDigest {
 public:
  CSHA1();
};

class Sha256Digest : public EvpDigest {
 public:
  Sha256Digest();
};

class Crc32Digest : public Digest {
 public:
  Crc32Digest() { reset(); }
  void reset() override;
  void update(const void* data, size_t length) override;
  void final() override {}
  void hex(std::string& out) const override;
  uint32_t value() const { return crc_; }

 private:
  uint32_t crc_ = 0;
};

// Lower- or upper-case hex text of bytes.
std::string ToHex(const unsigned char* bytes, size_t length, bool upper = false);

}  // namespace ravud

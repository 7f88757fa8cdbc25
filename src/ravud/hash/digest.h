#pragma once
// Digest objects with one face (reset, update, final, hex) over the system's
// digests (OpenSSL's EVP on Linux, BCrypt on Windows: MD5, SHA-1, SHA-256)
// and zlib's crc32. Hex output is lower case.

#include <cstddef>
#include <cstdint>
#include <string>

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

enum class DigestAlgorithm { kMd5, kSha1, kSha256 };

// One of the system's digests (digest_posix.cpp, digest_win.cpp).
class SystemDigest : public Digest {
 public:
  explicit SystemDigest(DigestAlgorithm algorithm);
  ~SystemDigest() override;
  SystemDigest(const SystemDigest&) = delete;
  SystemDigest& operator=(const SystemDigest&) = delete;

  void reset() override;
  void update(const void* data, size_t length) override;
  void final() override;
  void hex(std::string& out) const override;
  // Raw digest bytes of the last final().
  const unsigned char* bytes() const { return digest_; }
  unsigned size() const { return digest_size_; }

 private:
  struct State;  // the platform's digest handles
  State* state_;
  unsigned char digest_[64] = {};
  unsigned digest_size_ = 0;
};

class Md5Digest : public SystemDigest {
 public:
  Md5Digest();
};

class CSHA1 : public SystemDigest {
 public:
  CSHA1();
};

class Sha256Digest : public SystemDigest {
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

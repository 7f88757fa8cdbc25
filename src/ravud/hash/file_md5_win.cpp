/*
 * Computes the MD5 of a file or a buffer with BCrypt directly. Each function builds a local Md5,
 * feeds it through Update() and takes the result once from Finish(). A failure to set up, feed or
 * finish the hash gives the text "null", the same as a file that cannot be opened.
 */
#include "ravud/hash/file_md5.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <memory>

#include "platform/long_path.h"
namespace velmora {
namespace {

// One MD5 computation on BCrypt's algorithm handle.
class Md5 {
 public:
  Md5() {
    if (BCryptOpenAlgorithmProvider(&alg_, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0) {
      alg_ = nullptr;
      return;
    }
    if (BCryptCreateHash(alg_, &hash_, nullptr, 0, nullptr, 0, 0) != 0) hash_ = nullptr;
  }
  ~Md5() {
    if (hash_) BCryptDestroyHash(hash_);
    if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
  }
  // A copy would destroy the same BCrypt handles a second time.
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // False when either the provider or the hash object could not be made. Update() and Finish() use
  // hash_ unchecked, so callers ask this first.
  bool ok() const { return hash_ != nullptr; }

  bool Update(const void* data, size_t length) {
    auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {  // BCryptHashData takes at most 4 GiB at a time
      const ULONG step = static_cast<ULONG>(length > 0x40000000 ? 0x40000000 : length);
      if (BCryptHashData(hash_, const_cast<PUCHAR>(p), step, 0) != 0) return false;
      p += step;
      length -= step;
    }
    return true;
  }

  // 32 upper-case hexadecimal digits.
  std::string Finish() {
    // MD5 gives 16 bytes. The hash object was created without the reusable flag, so it can be
    // finished only once.
    std::array<unsigned char, 16> digest{};
    if (BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0) {
      return "null";
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : digest) {
      // The high four bits come first: 0x3F gives '3', then 'F'.
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    return hex;
  }

 private:
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::string GetFileMd5(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(velmora::platform::FileApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "null";
  Md5 md5;
  constexpr DWORD kBlock = 1 << 20;
  auto block = std::make_unique<unsigned char[]>(kBlock);
  DWORD got = 0;
  bool ok = md5.ok();
  // At the end of the file ReadFile succeeds with got at 0, which ends the loop with ok still
  // true.
  while (ok && ReadFile(file, block.get(), kBlock, &got, nullptr) && got > 0) {
    ok = md5.Update(block.get(), got);
  }
  CloseHandle(file);
  return ok ? md5.Finish() : "null";
}

std::string GetBufferMd5(const void* data, size_t length) {
  Md5 md5;
  if (!md5.ok() || !md5.Update(data, length)) return "null";
  return md5.Finish();
}

}  // namespace velmora

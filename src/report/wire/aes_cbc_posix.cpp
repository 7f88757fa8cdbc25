#include "report/wire/aes_cbc_cipher.h"

#include "report/wire/aes_cbc.h"

#include <openssl/evp.h>

namespace velmora::report::wire {
namespace {

// One cipher context per thread, set up anew for every call: making and
// freeing a context per reported event shows in Report's cost, and a context
// shared between threads would need a lock.
class ThreadCipher {
 public:
  ThreadCipher() : ctx_(EVP_CIPHER_CTX_new()) {}
  ~ThreadCipher() { EVP_CIPHER_CTX_free(ctx_); }
  ThreadCipher(const ThreadCipher&) = delete;
  ThreadCipher& operator=(const ThreadCipher&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

}  // namespace

std::optional<std::vector<uint8_t>> RunAesCbc(bool encrypt, std::string_view key,
                                              std::span<const uint8_t> data) {
  thread_local ThreadCipher cipher;
  EVP_CIPHER_CTX* ctx = cipher.get();
  if (!ctx) return std::nullopt;
  const auto* raw_key = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, raw_key, raw_key, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    return std::nullopt;
  }
  std::vector<uint8_t> out(data.size() + kAesBlock);
  int written = 0, final_written = 0;
  if (EVP_CipherUpdate(ctx, out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx, out.data() + written, &final_written) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(written + final_written));
  return out;
}

}  // namespace velmora::report::wire

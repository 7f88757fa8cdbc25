/*
 * Wraps and unwraps the session key with OpenSSL. A key is read from a PEM file into an Impl that
 * owns it, and copies of an RsaKey share that Impl. Wrap encrypts and then encodes to base64;
 * Unwrap does the reverse and needs a key loaded as private. Failures come back as nullopt.
 */
#include "report/wire/rsa_keys.h"

#include <cstdio>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace velmora::report::wire {
namespace {

using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Returns a key the caller must free, or null when the file cannot be opened or holds no PEM block
// of the wanted kind.
EVP_PKEY* ReadPem(const std::string& path, bool is_private) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), BIO_free);
  if (!bio) return nullptr;
  return is_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                    : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
}

}  // namespace

// Sole owner of the OpenSSL key. Copying is deleted because two owners would free the same key
// twice.
struct RsaKey::Impl {
  explicit Impl(EVP_PKEY* k) : key(k) {}
  ~Impl() { EVP_PKEY_free(key); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  EVP_PKEY* key;
};

std::string Base64Encode(std::span<const uint8_t> data) {
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes; the resize below drops
  // it. One byte of data needs 4 characters, so 5 are reserved.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  // Also guarantees the last two characters that the padding check looks at.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock keeps the zero bytes that stand for "=" padding.
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  // "QQ==" decodes to 3 bytes, of which 2 stand for padding, leaving the single byte "A".
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

std::optional<RsaKey> RsaKey::LoadPublicPem(const std::string& path) {
  EVP_PKEY* key = ReadPem(path, false);
  if (!key) return std::nullopt;
  return RsaKey(std::make_shared<const Impl>(key));
}

std::optional<RsaKey> RsaKey::LoadPrivatePem(const std::string& path) {
  EVP_PKEY* key = ReadPem(path, true);
  if (!key) return std::nullopt;
  return RsaKey(std::make_shared<const Impl>(key));
}

std::optional<std::string> RsaKey::Wrap(std::string_view plain) const {
  PkeyCtx ctx(EVP_PKEY_CTX_new(impl_->key, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return std::nullopt;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
  size_t size = 0;
  // Without an output buffer this only asks for the size needed; the second call encrypts.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, plain.size()) != 1) return std::nullopt;
  std::vector<uint8_t> out(size);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, in, plain.size()) != 1) return std::nullopt;
  out.resize(size);
  return Base64Encode(out);
}

std::optional<std::string> RsaKey::Unwrap(std::string_view wrapped) const {
  const auto cipher = Base64Decode(wrapped);
  if (!cipher) return std::nullopt;
  PkeyCtx ctx(EVP_PKEY_CTX_new(impl_->key, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return std::nullopt;
  }
  size_t size = 0;
  // The size given here is an upper limit, the key's block size; the real length is known only
  // after decrypting, so the text is cut to it at the end.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, cipher->data(), cipher->size()) != 1) {
    return std::nullopt;
  }
  std::string out(size, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                       cipher->data(), cipher->size()) != 1) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace velmora::report::wire

#pragma once
// RSA (PKCS #1 v1.5) wrapping of the session key under the service's public
// key, the matching unwrap with a private key (used by the local collector),
// and the base64 text the wrapped key travels in.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::report::wire {

// Standard base64 with "=" padding (RFC 4648).
std::string Base64Encode(std::span<const uint8_t> data);
// nullopt for text that is not whole, valid base64.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// An RSA key read from a PEM file: a public-key block for wrapping, a private
// key for unwrapping.
class RsaKey {
 public:
  static std::optional<RsaKey> LoadPublicPem(const std::string& path);
  static std::optional<RsaKey> LoadPrivatePem(const std::string& path);

  // Encrypts `plain` with PKCS #1 v1.5 padding and returns it in base64.
  std::optional<std::string> Wrap(std::string_view plain) const;
  // Base64 text -> the decrypted bytes (private keys only).
  std::optional<std::string> Unwrap(std::string_view wrapped) const;

 private:
  struct Impl;  // the platform's key object
  explicit RsaKey(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace velmora::report::wire

#pragma once
// The protected form of a package body in both directions: gzip, padded to
// whole AES blocks, AES-128-CBC under the session key.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::report::wire {

// nullopt when compression or the cipher fails (or the key is not 16 bytes).
std::optional<std::vector<uint8_t>> SealBody(std::string_view key, std::span<const uint8_t> plain);

// Decrypts (the body must be a positive multiple of 16 bytes) and inflates the
// gzip stream at the start of the plaintext; the padding after it is ignored.
std::optional<std::vector<uint8_t>> OpenBody(std::string_view key, std::span<const uint8_t> sealed);

}  // namespace velmora::report::wire

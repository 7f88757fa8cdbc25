#pragma once
// The system's AES-128-CBC behind AesCbcEncrypt/AesCbcDecrypt (OpenSSL on
// Linux, BCrypt on Windows). The caller has checked the sizes: the key is one
// block long and the data whole blocks.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::report::wire {

// nullopt when the cipher fails. The key doubles as the initialisation vector.
std::optional<std::vector<uint8_t>> RunAesCbc(bool encrypt, std::string_view key,
                                              std::span<const uint8_t> data);

}  // namespace velmora::report::wire

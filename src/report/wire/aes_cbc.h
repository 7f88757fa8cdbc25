#pragma once
// AES-128-CBC as the reporting service uses it: the 16-character session key
// is both the key and the initialisation vector, and the caller pads (the
// cipher adds and removes no padding of its own).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::report::wire {

inline constexpr size_t kAesBlock = 16;

// Appends n bytes of value n (1..16) to reach the next multiple of 16; a length
// that is already a multiple gains a whole block.
void PadToBlock(std::vector<uint8_t>& data);

// nullopt when the key is not 16 bytes, the data is not whole blocks, or the
// cipher fails.
std::optional<std::vector<uint8_t>> AesCbcEncrypt(std::string_view key,
                                                  std::span<const uint8_t> data);
std::optional<std::vector<uint8_t>> AesCbcDecrypt(std::string_view key,
                                                  std::span<const uint8_t> data);

}  // namespace velmora::report::wire

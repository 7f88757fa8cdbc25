/*
 * Checks sizes before handing data to RunAesCbc; callers pad with PadToBlock first, since
 * AesCbcEncrypt returns nullopt for a partial block.
 */
#include "report/wire/aes_cbc.h"

#include "report/wire/aes_cbc_cipher.h"

namespace velmora::report::wire {
namespace {

bool SizesFit(std::string_view key, std::span<const uint8_t> data) {
  return key.size() == kAesBlock && data.size() % kAesBlock == 0;
}

}  // namespace

void PadToBlock(std::vector<uint8_t>& data) {
  // n is never 0: with 16-byte blocks, 20 bytes gain 12 bytes of value 12, and 32 gain a whole
  // block of 16s.
  const size_t n = kAesBlock - data.size() % kAesBlock;
  data.insert(data.end(), n, static_cast<uint8_t>(n));
}

std::optional<std::vector<uint8_t>> AesCbcEncrypt(std::string_view key,
                                                  std::span<const uint8_t> data) {
  if (!SizesFit(key, data)) return std::nullopt;
  return RunAesCbc(true, key, data);
}

std::optional<std::vector<uint8_t>> AesCbcDecrypt(std::string_view key,
                                                  std::span<const uint8_t> data) {
  if (!SizesFit(key, data)) return std::nullopt;
  return RunAesCbc(false, key, data);
}

}  // namespace velmora::report::wire

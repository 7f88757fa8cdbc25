/*
 * Seals a body by compressing first and padding second, because the cipher takes only whole blocks
 * and adds no padding itself, and opens it in the reverse order.
 */
#include "report/wire/sealed_body.h"

#include "report/wire/aes_cbc.h"
#include "report/wire/gzip.h"

namespace velmora::report::wire {

std::optional<std::vector<uint8_t>> SealBody(std::string_view key, std::span<const uint8_t> plain) {
  auto compressed = GzipCompress(plain);
  if (!compressed) return std::nullopt;
  PadToBlock(*compressed);
  return AesCbcEncrypt(key, *compressed);
}

std::optional<std::vector<uint8_t>> OpenBody(std::string_view key, std::span<const uint8_t> sealed) {
  // Padding always adds bytes, so no sealed body is empty.
  if (sealed.empty() || sealed.size() % kAesBlock != 0) return std::nullopt;
  const auto plain = AesCbcDecrypt(key, sealed);
  if (!plain) return std::nullopt;
  return GzipDecompress(*plain);
}

}  // namespace velmora::report::wire

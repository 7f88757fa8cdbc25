/*
 * Fills the caller's buffer from OpenSSL's generator.
 */
#include "report/wire/random_bytes.h"

#include <openssl/rand.h>

namespace velmora::report::wire {

bool RandomBytes(std::span<uint8_t> out) {
  // Compared with 1 because a failure can be -1, which would convert to true.
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace velmora::report::wire

/*
 * Fills the caller's buffer from the Windows CNG generator.
 */
#include "report/wire/random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

namespace velmora::report::wire {

bool RandomBytes(std::span<uint8_t> out) {
  // The null algorithm handle is allowed only together with the system-preferred flag.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace velmora::report::wire

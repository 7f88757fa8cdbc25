/*
 * Spells 8 random bytes as 16 hexadecimal digits and wraps that text with RSA; a failed step
 * returns the fallback whole, so a key is never paired with the wrapped form of another.
 */
#include "report/wire/session_key.h"

#include <cstdio>

#include "platform/settings.h"
#include "report/wire/random_bytes.h"
#include "report/wire/rsa_keys.h"

namespace velmora::report::wire {

SessionKey MakeSessionKey(const std::string& public_key_path, const SessionKey& fallback) {
  uint8_t random[8];
  if (!RandomBytes(random)) return fallback;
  SessionKey fresh;
  char hex[3];
  for (const uint8_t byte : random) {
    // Two digits per byte keep the length at 16: 7 becomes "07".
    std::snprintf(hex, sizeof hex, "%02X", byte);
    fresh.key += hex;
  }
  const auto public_key = RsaKey::LoadPublicPem(public_key_path);
  if (!public_key) return fallback;
  auto wrapped = public_key->Wrap(fresh.key);
  if (!wrapped || wrapped->size() != kWrappedKeyLength) return fallback;
  fresh.wrapped = std::move(*wrapped);
  return fresh;
}

const SessionKey& ProcessSessionKey() {
  // A local static is initialized once, even when threads race here.
  static const SessionKey key = MakeSessionKey(
      platform::Setting("VELMORA_REPORT_PUBLIC_KEY"),
      SessionKey{platform::Setting("VELMORA_FALLBACK_SESSION_KEY"),
                 platform::Setting("VELMORA_FALLBACK_WRAPPED_KEY")});
  return key;
}

}  // namespace velmora::report::wire

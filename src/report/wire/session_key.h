#pragma once
// The per-process session key: 16 capital hexadecimal characters used as the
// AES key and IV, and the same text wrapped under the service's RSA public key
// (172 base64 characters) for the "kel_key" header. Never logged.

#include <string>

namespace velmora::report::wire {

struct SessionKey {
  std::string key;      // 16 characters
  std::string wrapped;  // 172 base64 characters

  // A key the cipher can use; a process whose fresh key could not be made and
  // that has no configured fallback has none, and cannot pack.
  bool usable() const { return key.size() == 16 && !wrapped.empty(); }
};

inline constexpr size_t kWrappedKeyLength = 172;

// A fresh key wrapped with the public key in the PEM file `public_key_path`;
// `fallback` when any step fails (no file, a bad key, no random bytes, a
// wrapped form that is not 172 characters).
SessionKey MakeSessionKey(const std::string& public_key_path, const SessionKey& fallback);

// The process's key, made on first use from the settings
// VELMORA_REPORT_PUBLIC_KEY, VELMORA_FALLBACK_SESSION_KEY and
// VELMORA_FALLBACK_WRAPPED_KEY, then kept until the process ends.
const SessionKey& ProcessSessionKey();

}  // namespace velmora::report::wire

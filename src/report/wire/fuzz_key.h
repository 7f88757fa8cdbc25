#pragma once
// The session key the fuzz targets and their seed corpus share. The targets
// run with it as the fallback pair (and no public key), so the process's key
// is this one and seeded answers decrypt.

#include <cstdlib>

namespace velmora::report::wire {

inline constexpr char kFuzzSessionKey[] = "00112233AABBCCDD";

inline void UseFuzzSessionKey() {
  setenv("VELMORA_REPORT_PUBLIC_KEY", "", 1);
  setenv("VELMORA_FALLBACK_SESSION_KEY", kFuzzSessionKey, 1);
  setenv("VELMORA_FALLBACK_WRAPPED_KEY", "fuzz", 1);
}

}  // namespace velmora::report::wire

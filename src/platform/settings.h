#pragma once
// Deployment settings: compiled-in values (CMake cache variables of the same
// name) that an environment variable overrides at run time. Known names:
// VELMORA_UPDATE_HOST, VELMORA_UPDATE_TEST_HOST, VELMORA_CA_FILE,
// VELMORA_REPORT_HOST, VELMORA_REPORT_PORT, VELMORA_REPORT_PUBLIC_KEY,
// VELMORA_APP_KEY, VELMORA_DEBUG_APP_KEY, VELMORA_FALLBACK_SESSION_KEY,
// VELMORA_FALLBACK_WRAPPED_KEY, VELMORA_FEEDBACK_URL, VELMORA_AVATAR_URL,
// VELMORA_AGREEMENT_URL, VELMORA_PRIVACY_URL.

#include <string>
#include <string_view>

namespace velmora::platform {

// The environment's value when set (even when empty), else the compiled-in one;
// "" for an unknown name.
std::string Setting(std::string_view name);

}  // namespace velmora::platform

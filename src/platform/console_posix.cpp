#include "platform/console.h"

namespace velmora::platform {

// Linux streams pass bytes through unchanged and terminals read UTF-8.
void UseUtf8StandardStreams() {}

}  // namespace velmora::platform

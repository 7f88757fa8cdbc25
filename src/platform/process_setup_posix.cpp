#include "platform/process_setup.h"

namespace velmora::platform {

void DeclareDpiUnaware() {}

bool InitComForThread() { return true; }

void UninitComForThread() {}

}  // namespace velmora::platform

/*
 * Empty counterparts for Linux, where InitComForThread returns true because nothing can fail.
 */
#include "platform/process_setup.h"

namespace velmora::platform {

void DeclareDpiUnaware() {}

bool InitComForThread() { return true; }

void UninitComForThread() {}

void LetAnotherProgramComeForward() {}

}  // namespace velmora::platform

// The build system's version, given to this one file, so that changing it
// rebuilds nothing else.
#include "config/global_config.h"

namespace velmora {

const char kInstallerVersion[] = VELMORA_VERSION;

}  // namespace velmora

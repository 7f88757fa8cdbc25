#pragma once
// The front-end for an install mode: 1 the popup, 2 headless, anything else
// the main window.

#include <cstdint>
#include <memory>

#include "config/install_base.h"

namespace velmora {

enum class FrontEndKind { kPopup, kHeadless, kMainWindow };

FrontEndKind FrontEndFor(int32_t install_mode);

// The front-end for the mode; nullptr for a window when there is no display
// (the reason has been written to stderr and the log).
std::unique_ptr<InstallBase> CreateFrontEnd(int32_t install_mode);

}  // namespace velmora

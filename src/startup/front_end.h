#pragma once
// The front-end for an install mode: 1 the popup, 2 headless, anything else
// the main window.

#include <cstdint>
#include <memory>

#include "startup/core/install_base.h"

namespace velmora {

enum class FrontEndKind { kPopup, kHeadless, kMainWindow };

FrontEndKind FrontEndFor(int32_t install_mode);

// nullptr when this build has no such front-end.
std::unique_ptr<InstallBase> CreateFrontEnd(FrontEndKind kind);

}  // namespace velmora

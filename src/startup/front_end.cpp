#include "startup/front_end.h"

#include "startup/headless_install.h"

namespace velmora {

FrontEndKind FrontEndFor(int32_t install_mode) {
  switch (install_mode) {
    case 1: return FrontEndKind::kPopup;
    case 2: return FrontEndKind::kHeadless;
    default: return FrontEndKind::kMainWindow;
  }
}

std::unique_ptr<InstallBase> CreateFrontEnd(FrontEndKind kind) {
  switch (kind) {
    case FrontEndKind::kHeadless: return std::make_unique<HeadlessInstall>();
    default: return nullptr;  // the windows are not part of this build yet
  }
}

}  // namespace velmora

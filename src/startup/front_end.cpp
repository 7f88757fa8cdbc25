/*
 * Maps the install mode to a front-end kind and builds the matching object.
 */
#include "startup/front_end.h"

#include "startup/headless_install.h"
#include "ui/window_front_end.h"

namespace velmora {

FrontEndKind FrontEndFor(int32_t install_mode) {
  switch (install_mode) {
    case 1: return FrontEndKind::kPopup;
    case 2: return FrontEndKind::kHeadless;
    default: return FrontEndKind::kMainWindow;
  }
}

std::unique_ptr<InstallBase> CreateFrontEnd(int32_t install_mode) {
  if (FrontEndFor(install_mode) == FrontEndKind::kHeadless) {
    return std::make_unique<HeadlessInstall>();  // its engine slot stays empty until Begin
  }
  // The raw mode is passed on, so the window code receives values such as 3 or -1 unchanged.
  return ui::CreateWindowFrontEnd(install_mode);
}

}  // namespace velmora

/*
 * Asks the toolkit backend whether a display exists, and otherwise builds the one refusal text
 * that both stderr and the log receive.
 */
#include "ui/no_display.h"

#include <cstdio>

#include "config/logger.h"
#include "ui/toolkit/backend.h"

namespace velmora::ui {

bool DisplayOrExplain() {
  if (DisplayAvailable()) return true;
  constexpr const char* kLine =
      "velmora-install: no display available for the installer window; run \"velmora-install /S\" to install "
      "without a window";
  std::fprintf(stderr, "%s\n", kLine);
  Log("{}", kLine);
  return false;
}

}  // namespace velmora::ui

#pragma once
// The quit question shown when the user presses a window's close button.

#include <cstdint>
#include <string>

#include "ui/install_clock.h"
#include "ui/toolkit/window_base.h"

namespace velmora::ui {

// Asks over `owner` whether to quit and reports the question and the answer
// as events on "quit_install_card" with `source_card` (the card on screen).
// `install_start_ticks` (MonotonicTicks at the install start) times a quit
// during the install against `now` (read when the user answers). True when
// the user chose to quit.
bool ConfirmQuit(WindowBase* owner, const std::string& source_card, int64_t install_start_ticks,
                 int64_t (*now)() = MonotonicTicks);

}  // namespace velmora::ui

#pragma once
// The windowed install modes need a display. Without one the installer says
// so once and names the headless way.

namespace velmora::ui {

// True when a display can be used. Otherwise writes one line to stderr and
// the log naming "/S" and returns false (the caller then exits with 0).
bool DisplayOrExplain();

}  // namespace velmora::ui

/*
 * Makes the Win32 backend the one the toolkit creates by default.
 */
#include "ui/toolkit/win32_backend.h"

namespace velmora::ui {

std::unique_ptr<Backend> CreateDisplayBackend() { return std::make_unique<Win32Backend>(); }

}  // namespace velmora::ui

/*
 * Makes the GTK backend the one the toolkit creates by default.
 */
#include "ui/toolkit/gtk_backend.h"

namespace velmora::ui {

std::unique_ptr<Backend> CreateDisplayBackend() { return std::make_unique<GtkBackend>(); }

}  // namespace velmora::ui

/*
 * Holds the process's one skin archive and display backend; backend() creates the platform's own
 * only when none has been installed by then.
 */
#include "ui/toolkit/toolkit.h"

namespace velmora::ui {

Toolkit& Toolkit::Get() {
  static Toolkit toolkit;
  return toolkit;
}

bool Toolkit::SetSkinArchive(std::span<const uint8_t> zip) { return skin_.Load(zip); }

void Toolkit::SetBackend(std::unique_ptr<Backend> backend) { backend_ = std::move(backend); }

Backend& Toolkit::backend() {
  if (!backend_) backend_ = CreateDisplayBackend();
  return *backend_;
}

}  // namespace velmora::ui

#pragma once
// The toolkit's process-wide state: the skin archive handed over at start-up
// and the display backend every window is opened on.

#include <cstdint>
#include <memory>
#include <span>

#include "ui/toolkit/backend.h"
#include "ui/toolkit/resource_zip.h"

namespace velmora::ui {

class Toolkit {
 public:
  static Toolkit& Get();

  // False when the bytes are not a readable zip archive.
  bool SetSkinArchive(std::span<const uint8_t> zip);
  const ResourceZip& skin() const { return skin_; }

  // Replaces the backend (tests install the headless one). Without one, the
  // first window opens the GTK backend.
  void SetBackend(std::unique_ptr<Backend> backend);
  Backend& backend();

 private:
  Toolkit() = default;
  ResourceZip skin_;
  std::unique_ptr<Backend> backend_;
};

}  // namespace velmora::ui

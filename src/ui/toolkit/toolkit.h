#pragma once
// The toolkit's process-wide state: the skin archive handed over at start-up
// and the display backend every window is opened on.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/front_request.h"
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
  // first window opens the platform's display backend.
  void SetBackend(std::unique_ptr<Backend> backend);
  Backend& backend();

  // Requests from a second copy of the program to bring the window forward.
  // Once set, every window without an owner watches for them while it is
  // open; nullptr stops the watching of windows opened afterwards.
  void SetFrontRequest(std::unique_ptr<platform::FrontRequest> request) { front_request_ = std::move(request); }
  bool watches_front_requests() const { return front_request_ != nullptr; }
  // True once for every batch of requests since the last call (loop thread).
  bool TakeFrontRequest() { return front_request_ && front_request_->TakePending(); }

 private:
  Toolkit() = default;
  ResourceZip skin_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<platform::FrontRequest> front_request_;
};

}  // namespace velmora::ui

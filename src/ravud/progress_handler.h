#pragma once
// Side threads that report progress (every 500 ms) and speed (every 1000 ms)
// while the transfer loop runs.

#include <cstdint>
#include <future>
#include <memory>

#include "ravud/event.h"
#include "ravud/options.h"

namespace ravud {

class SliceManager;

class ProgressHandler {
 public:
  ProgressHandler(const Options* options, std::shared_ptr<SliceManager> manager);
  virtual ~ProgressHandler();  // stops the thread and waits for it

 private:
  void run();
  // Its own stop: a download that starts over replaces the handler while
  // the options' stop event stays unset.
  Event stop_;
  std::future<void> thread_;
  const Options* options_;
  std::shared_ptr<SliceManager> slice_manager_;
};

class SpeedHandler {
 public:
  SpeedHandler(int64_t downloaded, const Options* options, std::shared_ptr<SliceManager> manager);
  virtual ~SpeedHandler();  // stops the thread and waits for it

 private:
  void run();
  Event stop_;
  std::future<void> thread_;
  int64_t init_downloaded_;
  int64_t last_downloaded_;
  const Options* options_;
  std::shared_ptr<SliceManager> slice_manager_;
};

}  // namespace ravud

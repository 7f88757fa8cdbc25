/*
 * Runs two background reporters that read the slice manager's byte count and pass totals or gains
 * to the host's callbacks. Each starts its thread in the constructor body, once the members it
 * reads are set. The destructor signals stop_ and waits for the thread, so no callback runs after
 * the object is gone.
 */
#include "ravud/progress_handler.h"

#include "ravud/slice_manager.h"

namespace ravud {

ProgressHandler::ProgressHandler(const Options* options, std::shared_ptr<SliceManager> manager)
    : options_(options), slice_manager_(std::move(manager)) {
  thread_ = std::async(std::launch::async, [this] { run(); });
}

ProgressHandler::~ProgressHandler() {
  stop_.set();
  if (thread_.valid()) thread_.wait();
}

void ProgressHandler::run() {
  while (!stop_.wait(500)) {
    if (options_->stopRequested()) return;
    if (!options_->progress_functor || !slice_manager_) continue;
    options_->progress_functor(slice_manager_->fileSize(), slice_manager_->downloadedBytes());
  }
}

SpeedHandler::SpeedHandler(int64_t downloaded, const Options* options,
                           std::shared_ptr<SliceManager> manager)
    : init_downloaded_(downloaded),
      last_downloaded_(downloaded),
      options_(options),
      slice_manager_(std::move(manager)) {
  thread_ = std::async(std::launch::async, [this] { run(); });
}

SpeedHandler::~SpeedHandler() {
  stop_.set();
  if (thread_.valid()) thread_.wait();
}

void SpeedHandler::run() {
  while (!stop_.wait(1000)) {
    if (options_->stopRequested()) return;
    if (!options_->speed_functor || !slice_manager_) continue;
    const int64_t now = slice_manager_->downloadedBytes();
    // last_downloaded_ keeps its high mark, so bytes fetched again are not reported twice: 900,
    // then 600, then 1000 reports a gain of 100.
    if (now < last_downloaded_) continue;  // discarded slice bytes
    options_->speed_functor(now - last_downloaded_);
    last_downloaded_ = now;
  }
}

}  // namespace ravud

#include "ravud/entry_handler.h"

#include <curl/curl.h>

namespace ravud {

ScopedCurl::ScopedCurl() : curl_(curl_easy_init()) {}

ScopedCurl::~ScopedCurl() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

void ScopedCurl::reset() {
  if (curl_ != nullptr) curl_easy_reset(curl_);
  abort_ = false;
}

EntryHandler::EntryHandler(Options* options) : options_(options) {}

EntryHandler::~EntryHandler() {
  if (task_.valid()) task_.wait();
  slice_manager_.reset();
  speed_handler_.reset();
  progress_handler_.reset();
  probe_curl_.reset();
}

std::shared_future<Result> EntryHandler::launch() {
  // The first steps of the task happen here, before the thread exists, so a
  // stop or a second start that follows at once sees a running download.
  options_->stop_event->unset();
  user_stop_ = false;
  running_ = 1;
  task_ = std::async(std::launch::async, [this] { return runTask(); }).share();
  return task_;
}

Result EntryHandler::runTask() {
  Result result = download();
  running_ = 0;
  options_->stop_event->set();
  speed_handler_.reset();
  progress_handler_.reset();
  if (slice_manager_) {
    slice_manager_->slices().clear();
    slice_manager_->releaseTargetFile();
    slice_manager_.reset();
  }
  // Closes the connections the download kept for reuse.
  share_.reset();
  if (options_->result_functor) options_->result_functor(result);
  return result;
}

void EntryHandler::stop() {
  if (running_.load() != 1) return;
  user_stop_ = true;
  options_->stop_event->set();
  {
    std::lock_guard lock(probe_mutex_);
    if (probe_curl_) probe_curl_->abort();
  }
  running_ = 0;
}

}  // namespace ravud

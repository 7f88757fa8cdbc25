#pragma once
// One started download: its task, its probe handle, its slices and the
// progress and speed reporters.

#include <atomic>
#include <future>
#include <memory>

#include "ravud/file_info.h"
#include "ravud/options.h"
#include "ravud/progress_handler.h"
#include "ravud/result.h"
#include "ravud/slice_manager.h"

namespace ravud {

// Owns one easy handle. A stop asks the transfer under way to abort.
class ScopedCurl {
 public:
  ScopedCurl();
  ~ScopedCurl();
  ScopedCurl(const ScopedCurl&) = delete;
  ScopedCurl& operator=(const ScopedCurl&) = delete;

  CURL* get() const { return curl_; }
  // Resets the handle to its defaults and clears an abort request.
  void reset();
  // Makes the transfer under way end at its next progress check.
  void abort() { abort_ = true; }
  bool abortRequested() const { return abort_.load(); }

 private:
  CURL* curl_;
  std::atomic<bool> abort_{false};
};

class EntryHandler {
 public:
  explicit EntryHandler(Options* options);
  virtual ~EntryHandler();
  EntryHandler(const EntryHandler&) = delete;
  EntryHandler& operator=(const EntryHandler&) = delete;

  // Launches the download task on its own thread.
  std::shared_future<Result> launch();
  // The stop request of Ravud::stop.
  void stop();
  bool running() const { return running_.load() == 1; }
  int64_t resumedBytes() const { return resumed_bytes_.load(); }

  // One probe attempt; true when the server answered with 200 (or 350).
  bool fetchFileInfo(const std::string& url, FileInfo& info);

 private:
  Result runTask();
  Result download();
  // One probe, plan and transfer; TMP_FILE_EXPIRED when a ranged request was
  // answered with the whole file and the download must start again.
  Result downloadOnce(bool range_refused, const std::string& refused_validator);
  Result probeWithRetries(FileInfo& info);
  // Follows the redirect chain from `url` with HEAD or GET requests; false
  // when a request fails or the chain is too long.
  bool probeChain(ScopedCurl* probe, const std::string& url, bool head, FileInfo& info,
                  long& response_code);
  Result transferLoop();

  std::shared_future<Result> task_;
  Options* options_;
  std::shared_ptr<SliceManager> slice_manager_;
  std::shared_ptr<ProgressHandler> progress_handler_;
  std::shared_ptr<SpeedHandler> speed_handler_;
  CURLM* multi_ = nullptr;
  std::shared_ptr<ScopedCurl> probe_curl_;
  std::mutex probe_mutex_;
  std::atomic<bool> user_stop_{false};
  std::atomic<int32_t> running_{0};
  std::atomic<int64_t> resumed_bytes_{0};
};

}  // namespace ravud

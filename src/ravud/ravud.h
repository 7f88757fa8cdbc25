#pragma once
// The segmented downloader: one object, reused for any number of downloads,
// one at a time. Paths are host paths in UTF-8.

#include <future>
#include <map>
#include <memory>
#include <string>

#include "ravud/options.h"
#include "ravud/result.h"

namespace ravud {

class EntryHandler;

class Ravud {
 public:
  Ravud();
  ~Ravud();  // waits for a running download task to end
  Ravud(const Ravud&) = delete;
  Ravud& operator=(const Ravud&) = delete;

  // Below 1 counts as 1; above 100 is refused with INVALID_THREAD_NUM. While a
  // download runs nothing changes (ALREADY_DOWNLOADING).
  Result setThreadNum(int32_t thread_num);
  void setVerboseOutput(VerboseFunctor functor);

  // The remaining options; all refused with ALREADY_DOWNLOADING while a
  // download runs.
  Result setSlicePolicy(int32_t policy, int64_t value);            // INVALID_SLICE_POLICY
  Result setHashVerifyPolicy(int32_t policy, int32_t hash_type,
                             const std::string& hash_value);         // INVALID_HASH_POLICY
  Result setNetworkConnectionTimeout(int32_t milliseconds);        // INVALID_NETWORK_CONN_TIMEOUT
  Result setFetchFileInfoRetryTimes(int32_t times);                // INVALID_FETCH_FILE_INFO_RETRY_TIMES
  Result setMaxSpeed(int32_t bytes_per_second);                    // -1 for no cap
  Result setMinSpeed(int32_t bytes_per_second, int32_t duration_seconds);
  Result setDiskCacheSize(int32_t bytes);
  Result setTmpFileExpiredTime(int32_t seconds);
  Result setMaxSliceFailures(int32_t failures);
  Result setPartialSlicePolicy(int32_t policy);
  Result setRedirectedUrlCheck(bool check);
  Result setContentMd5Check(bool check);
  Result setProbeWithHead(bool head);
  Result setHttpHeaders(const std::map<std::string, std::string>& headers);
  Result setProxy(const std::string& proxy);
  // An event of the host that stops the download when signalled; not owned.
  Result setStopEvent(Event* event);

  std::shared_future<Result> start(const std::string& url, const std::string& target_file_path,
                                   ResultFunctor result_functor = nullptr,
                                   ProgressFunctor progress_functor = nullptr,
                                   RealtimeSpeedFunctor speed_functor = nullptr);
  // Asks a running download to stop; returns at once.
  void stop();
  // Bytes the last started download found kept on disk by an earlier run
  // (0 when it started afresh).
  int64_t resumedBytes() const;

  const Options& options() const { return *options_; }

 private:
  bool running() const;

  std::unique_ptr<Options> options_;
  std::shared_ptr<EntryHandler> entry_handler_;
};

}  // namespace ravud

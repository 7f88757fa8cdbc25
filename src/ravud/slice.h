#pragma once
// One byte range of the file and its transfer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ravud/cache_pool.h"
#include "ravud/response_facts.h"
#include "ravud/result.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace ravud {

class SliceManager;


enum SliceStatus : int32_t {
  SLICE_IDLE = 0,
  SLICE_TAKEN = 1,
  SLICE_DOWNLOADING = 2,
  SLICE_FAILED = 3,
  SLICE_COMPLETED = 4,
  SLICE_ENDED_UNPROVEN = 5,
};

class Slice {
 public:
  Slice(int32_t index, int64_t begin, int64_t end, int64_t capacity,
        std::shared_ptr<SliceManager> manager);
  virtual ~Slice();
  Slice(const Slice&) = delete;
  Slice& operator=(const Slice&) = delete;

  Result startTransfer(CURLM* multi, int64_t cache_size, int64_t max_speed);
  Result stopTransfer(CURLM* multi);
  bool flushCache();
  // Stores received bytes; false fails the transfer.
  bool onData(const char* data, int64_t length);
  // True when taking `length` more bytes now would run ahead of the slice's
  // speed cap; the transfer is then paused until resumeIfDue lets it go on.
  bool aheadOfSpeedCap(int64_t length);
  // Resumes a transfer paused by the speed cap once its time has come;
  // true while it stays paused.
  bool resumeIfDue();

  int32_t index() const { return index_; }
  int64_t begin() const { return begin_; }
  int64_t end() const { return end_; }
  int64_t capacity() const { return capacity_.load(); }
  int64_t buffered() const { return buffered_.load(); }
  // Bytes the slice should hold when complete; -1 when open-ended.
  int64_t length() const { return end_ == -1 ? -1 : end_ - begin_ + 1; }
  bool filled() const { return end_ != -1 && length() == capacity() + buffered(); }
  CURL* handle() const { return curl_; }
  // Bytes of memory cache held by the running transfer.
  int64_t cacheSize() const { return cache_ ? cache_size_ : 0; }
  int32_t status() const { return status_; }
  void setStatus(int32_t status) { status_ = status; }
  int32_t failures() const { return failures_; }
  void addFailure() { ++failures_; }
  void resetFailures() { failures_ = 0; }

  // Called once the transfer has ended (`ok`: without error), before
  // stopTransfer: an answer without body is checked now, and the answer is
  // marked clean when it reached the end it announced.
  void endResponse(bool ok);
  // The answer, or its body, broke the rules (wrong status, range, total or
  // validators, or more bytes than planned): its bytes are dropped when the
  // transfer stops, and the attempt counts as failed.
  bool rejected() const { return rejected_; }
  // The running attempt stored enough to count as progress: at least the
  // low-speed floor's worth of bytes for every second it ran.
  bool movedForward() const;
  // The slice holds every byte up to the end of a file of `size` bytes.
  bool reaches(int64_t size) const { return begin_ + capacity() + buffered() == size; }
  // The answers whose bytes the slice holds, in file order.
  const std::vector<Delivery>& deliveries() const { return deliveries_; }
  // Records the bytes a previous run left (read from the index).
  void noteResumed(int64_t total, const std::string& etag, const std::string& last_modified);
  // Bytes the index may record: not those of an answer still to be proven.
  int64_t indexCapacity() const;

  // Bytes the running transfer has stored so far, and how long it has run.
  int64_t transferBytes() const { return capacity() + buffered() - bytes_at_start_; }
  int64_t transferMs() const;
  // Moves the end of a closed slice back to `end` (not below its next byte);
  // a running transfer stores bytes up to the new end and then stops.
  bool shortenTo(int64_t end);
  // The transfer stopped itself at an end moved by a split.
  bool cutShort() const { return cut_short_; }

 private:
  // Whether the answer may be written into this slice's range; records it
  // as a delivery when it may.
  bool checkResponse();
  // Drops the bytes of the running attempt.
  void dropAttempt();
  // Rejects the running answer when it stated no size and did not carry the
  // file whole.
  void rejectIfSizeUnstated();
  void releaseTransfer(CURLM* multi);
  void releaseCache();
  int64_t writeAt(int64_t offset, const char* data, int64_t length);
  // Stores bytes that fit the slice, through the cache when there is one.
  bool store(const char* data, int64_t length);

  int32_t index_;
  int64_t begin_;
  int64_t end_;
  std::atomic<int64_t> capacity_;
  CURL* curl_ = nullptr;
  curl_slist* header_chunk_ = nullptr;
  int64_t cache_size_ = 0;
  std::atomic<int64_t> buffered_{0};
  CacheBuffer cache_;
  int32_t status_ = SLICE_IDLE;
  int32_t failures_ = 0;
  std::shared_ptr<SliceManager> slice_manager_;
  std::mutex mutex_;
  // Offset the running request starts at; the response is checked against it
  // once, before its first byte is stored.
  int64_t request_from_ = 0;
  // The last byte the running request asked for; past end_ after a split.
  int64_t request_to_ = -1;
  bool response_checked_ = false;
  bool rejected_ = false;
  // The last byte the running 206 answer names; -1 for other answers.
  int64_t answer_last_ = -1;
  // The running attempt's answer is the last delivery.
  bool delivery_open_ = false;
  bool announced_end_ = false;
  std::vector<Delivery> deliveries_;
  // The low-speed floor of the running transfer (0: none).
  int64_t floor_ = 0;
  bool cut_short_ = false;
  int64_t bytes_at_start_ = 0;
  // The speed cap of the running transfer (0: none), the bytes it took and
  // when it started; paused_ while it waits for its schedule.
  int64_t max_speed_ = 0;
  int64_t taken_ = 0;
  int64_t started_ms_ = 0;
  int64_t pending_ = 0;
  bool paused_ = false;
};

}  // namespace ravud

// What a slice keeps of each answer: the check of the answer against the
// request that asked for it, and the record of the bytes it delivered.
#include <algorithm>
#include <mutex>

#include "ravud/slice.h"
#include "ravud/slice_manager.h"
#include "ravud/verbose.h"

namespace ravud {

bool Slice::checkResponse() {
  response_checked_ = true;
  const Options* options = slice_manager_->options();
  const ResponseFacts facts = ReadResponseFacts(curl_);
  const int64_t size = slice_manager_->fileSize();
  if (!facts.http) {
    // Other protocols answer no range and state no size: the transfer's own
    // success is all there is.
    deliveries_.push_back({request_from_, 0, size, "", "", true, false, false});
    delivery_open_ = true;
    announced_end_ = true;
    return true;
  }
  const bool range_sent = end_ != -1 || request_from_ > 0;
  bool matched = false;
  if (!range_sent) {
    matched = facts.status == 200;
  } else if (facts.status == 206) {
    matched = facts.first == request_from_ && facts.last >= facts.first &&
              (request_to_ == -1 || facts.last <= request_to_);
  } else if (facts.status == 200) {
    // The whole file where a range was asked for: right when the range was
    // the whole file; otherwise the server ignores Range, or the file is no
    // longer the version the plan was made for.
    matched = request_from_ == 0 && size != -1 && request_to_ == size - 1;
    if (!matched) {
      OutputVerbose(options, "Slice<%d> asked for a range and got the whole file.\n", index_);
      slice_manager_->noteRangeRefused();
      rejected_ = true;
      return false;
    }
  }
  if (!matched) {
    OutputVerbose(options,
                  "Slice<%d> response is not the range asked for, code: %ld, range: "
                  "%lld-%lld.\n",
                  index_, facts.status, static_cast<long long>(facts.first),
                  static_cast<long long>(facts.last));
    rejected_ = true;
    return false;
  }
  if (size != -1 && facts.total != -1 && facts.total != size) {
    OutputVerbose(options, "Slice<%d> response states a file of %lld bytes, planned %lld.\n",
                  index_, static_cast<long long>(facts.total), static_cast<long long>(size));
    rejected_ = true;
    return false;
  }
  if (!slice_manager_->sameVersion(facts.etag, facts.last_modified)) {
    OutputVerbose(options, "Slice<%d> response is of another version of the file: %s %s.\n",
                  index_, facts.etag.c_str(), facts.last_modified.c_str());
    slice_manager_->noteFileChanged();
    rejected_ = true;
    return false;
  }
  deliveries_.push_back(
      {request_from_, 0, facts.total, facts.etag, facts.last_modified, true, false, false});
  delivery_open_ = true;
  announced_end_ = facts.end_announced;
  if (facts.status == 206) answer_last_ = facts.last;
  return true;
}

void Slice::endResponse(bool ok) {
  if (curl_ == nullptr || rejected_) return;
  if (!response_checked_) {
    // An answer without body: its status and size count all the same.
    if (!ok) return;
    std::lock_guard lock(mutex_);
    if (!checkResponse()) return;
  }
  if (!delivery_open_) return;
  deliveries_.back().clean = ok && announced_end_;
  rejectIfSizeUnstated();
}

void Slice::rejectIfSizeUnstated() {
  if (!delivery_open_ || rejected_) return;
  // An answer that stated no size is kept only whole: cut off, nothing
  // tells whether its bytes belong to a file of the planned size.
  const Delivery& delivery = deliveries_.back();
  const int64_t size = slice_manager_->fileSize();
  if (size != -1 && delivery.total == -1 && !(delivery.clean && reaches(size))) {
    OutputVerbose(slice_manager_->options(),
                  "Slice<%d> response stated no size and did not end whole.\n", index_);
    rejected_ = true;
  }
}

void Slice::dropAttempt() {
  std::lock_guard lock(mutex_);
  buffered_ = 0;
  capacity_ = bytes_at_start_;
  if (delivery_open_) {
    deliveries_.pop_back();
    delivery_open_ = false;
  }
}

bool Slice::movedForward() const {
  if (rejected_) return false;
  const int64_t bytes = transferBytes();
  if (bytes <= 0) return false;
  const int64_t seconds = std::max<int64_t>(1, transferMs() / 1000);
  return floor_ <= 0 || bytes >= floor_ * seconds;
}

void Slice::noteResumed(int64_t total, const std::string& etag, const std::string& last_modified) {
  deliveries_.clear();
  if (capacity_.load() > 0) {
    deliveries_.push_back({begin_, capacity_.load(), total, etag, last_modified, true, false, true});
  }
}

int64_t Slice::indexCapacity() const {
  if (delivery_open_ && (rejected_ || deliveries_.back().total == -1)) return bytes_at_start_;
  return capacity();
}

}  // namespace ravud

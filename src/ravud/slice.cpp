/*
 * Downloads one byte range of the file through a libcurl easy handle and writes it to the shared
 * target file. startTransfer sets up the handle and adds it to the caller's multi handle; libcurl
 * then calls the write callback, which takes each buffer past the speed cap to onData, then store
 * and writeAt. capacity_ counts the bytes on disk and buffered_ those in the cache, so the next
 * byte belongs at begin_ plus both. stopTransfer ends the attempt and flushes or discards its
 * bytes, after which startTransfer can continue from capacity_.
 */
#include "ravud/slice.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ravud/curl_options.h"
#include "ravud/slice_manager.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
constexpr int64_t kMaxSliceCache = 2 * 1024 * 1024;

size_t SliceWriteBodyCallback(char* data, size_t size, size_t count, void* user) {
  auto* slice = static_cast<Slice*>(user);
  const size_t length = size * count;
  // Must be asked before any byte is stored: after a pause libcurl delivers the same buffer again.
  // A return of 0 below, for a buffer that holds bytes, makes libcurl end the transfer with a
  // write error.
  if (slice->aheadOfSpeedCap(static_cast<int64_t>(length))) return CURL_WRITEFUNC_PAUSE;
  return slice->onData(data, static_cast<int64_t>(length)) ? length : 0;
}

// The steady clock ignores changes of the system time, so only differences between two readings
// mean anything.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Slice::Slice(int32_t index, int64_t begin, int64_t end, int64_t capacity,
             std::shared_ptr<SliceManager> manager)
    : index_(index),
      begin_(begin),
      end_(end),
      capacity_(capacity),
      slice_manager_(std::move(manager)) {
  // The end is inclusive: begin 100, end 199 and capacity 100 make a complete slice. An end of -1
  // means open, and no capacity can complete such a slice here.
  if (end_ != -1 && end_ - begin_ + 1 == capacity) status_ = SLICE_COMPLETED;
}

// Bytes still in the cache are dropped here, not written; stopTransfer has to run first if they
// are to reach the file.
Slice::~Slice() {
  releaseTransfer(nullptr);
  releaseCache();
}

void Slice::releaseCache() {
  cache_.reset();
  cache_size_ = 0;
}

// Does nothing without a handle, so repeated calls are harmless. A null multi is for a handle that
// was not added, as when the setup fails.
void Slice::releaseTransfer(CURLM* multi) {
  if (curl_ == nullptr) return;
  if (delivery_open_) {
    deliveries_.back().bytes = transferBytes();
    delivery_open_ = false;
  }
  if (multi != nullptr) {
    CURLMcode code = curl_multi_remove_handle(multi, curl_);
    if (code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM) {
      OutputVerbose(slice_manager_ ? slice_manager_->options() : nullptr,
                    "curl_multi_remove_handle failed: %ld(%s).\n", static_cast<long>(code),
                    curl_multi_strerror(code));
    }
  }
  // libcurl keeps a pointer to this list and makes no copy, so it is freed only once the transfer
  // has left the multi handle.
  curl_slist_free_all(header_chunk_);
  header_chunk_ = nullptr;
  curl_easy_cleanup(curl_);
  curl_ = nullptr;
}

Result Slice::startTransfer(CURLM* multi, int64_t cache_size, int64_t max_speed) {
  if (!slice_manager_ || slice_manager_->options() == nullptr) return UNKNOWN_ERROR;
  const Options* options = slice_manager_->options();
  // From here on, each failed return leaves the slice as SLICE_FAILED with neither handle nor
  // cache, so a later attempt starts from a known state.
  status_ = SLICE_DOWNLOADING;
  response_checked_ = false;
  rejected_ = false;
  answer_last_ = -1;
  delivery_open_ = false;
  announced_end_ = false;
  cut_short_ = false;
  // Remembers the end asked of the server. shortenTo may lower end_ during the transfer, and
  // onData compares the two to tell a split from a server that sends too much.
  request_to_ = end_;
  bytes_at_start_ = capacity_.load() + buffered_.load();
  max_speed_ = max_speed > 0 ? max_speed : 0;
  taken_ = 0;
  pending_ = 0;
  paused_ = false;
  started_ms_ = NowMs();
  active_ms_ = started_ms_;
  got_first_byte_ = false;
  // One slice's cache is written in one piece when it fills; beyond a few
  // MiB such a write outlasts the socket's receive buffer, the sender stalls
  // and the transfer loses about half its speed on a fast link. So a slice
  // uses at most kMaxSliceCache of its share.
  cache_size_ = std::clamp<int64_t>(cache_size, 0, kMaxSliceCache);
  if (cache_size_ > 0) {
    cache_ = slice_manager_->cachePool().acquire(static_cast<size_t>(cache_size_));
    // A missing buffer is no failure: with size 0, store writes straight to the file.
    if (!cache_) cache_size_ = 0;
  }
  curl_ = curl_easy_init();
  if (curl_ == nullptr) {
    OutputVerbose(options, "curl_easy_init failed.\n");
    releaseCache();
    status_ = SLICE_FAILED;
    return INIT_CURL_FAILED;
  }

#define RAVUD_SET(option, value, text)                                              \
  do {                                                                              \
    CURLcode code_ = curl_easy_setopt(curl_, option, value);                        \
    if (code_ != CURLE_OK)                                                          \
      OutputVerbose(options, text " failed, return: %ld.\n", static_cast<long>(code_)); \
  } while (0)

  // Unlike the settings below, a failure here ends the start, because a redirect could otherwise
  // lead to another protocol.
  if (!RestrictToHttp(curl_)) {
    OutputVerbose(options, "Cannot limit the transfer to http and https.\n");
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
    releaseCache();
    status_ = SLICE_FAILED;
    return SET_CURL_OPTION_FAILED;
  }
  const std::string& redirect_url = slice_manager_->redirectUrl();
  const std::string& url = options->url;
  RAVUD_SET(CURLOPT_VERBOSE, 0L, "curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L)");
  RAVUD_SET(CURLOPT_URL, (redirect_url.length() > 0 ? redirect_url.c_str() : url.c_str()),
            "curl_easy_setopt(curl_, CURLOPT_URL, (redirect_url.length() > 0 ? "
            "redirect_url.c_str() : url.c_str()))");
  if (!options->proxy.empty()) {
    RAVUD_SET(CURLOPT_PROXY, options->proxy.c_str(),
              "curl_easy_setopt(curl_, CURLOPT_PROXY, slice_manager_->options()->proxy.c_str())");
  }
  // Keeps libcurl from using signals for its timeouts, which do not mix well with several threads.
  RAVUD_SET(CURLOPT_NOSIGNAL, 1L, "curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L)");
  // The caller's headers belong to the host of the URL they came with; a
  // transfer that carries them follows no redirect to another.
  const std::string& slice_url = redirect_url.length() > 0 ? redirect_url : url;
  const bool send_headers =
      !options->http_headers.empty() && UrlOrigin(slice_url) == UrlOrigin(url);
  if (send_headers) {
    RAVUD_SET(CURLOPT_FOLLOWLOCATION, 0L, "curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L)");
  } else {
    RAVUD_SET(CURLOPT_FOLLOWLOCATION, 1L, "curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L)");
    RAVUD_SET(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects),
              "curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects)");
  }
  RAVUD_SET(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options->network_conn_timeout),
            "curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, options->network_conn_timeout)");
  // The floor stays below the share of a speed cap, or a capped slice
  // would count as stalled.
  int64_t floor = options->min_speed;
  // With a minimum of 1000 and a cap of 600 the floor becomes 300; with a cap of 1 the half rounds
  // to 0 and is raised to 1, since 0 would switch the check off.
  if (floor > 0 && max_speed > 0) floor = std::min<int64_t>(floor, std::max<int64_t>(1, max_speed / 2));
  floor_ = std::max<int64_t>(0, floor);
  if (floor <= 0) {
    RAVUD_SET(CURLOPT_LOW_SPEED_LIMIT, 0L, "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 0L)");
    RAVUD_SET(CURLOPT_LOW_SPEED_TIME, 0L, "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 0L)");
  } else {
    RAVUD_SET(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(floor),
              "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, "
              "slice_manager_->options()->min_speed)");
    RAVUD_SET(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options->min_speed_duration),
              "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, "
              "slice_manager_->options()->min_speed_duration)");
  }
  RAVUD_SET(CURLOPT_NOPROGRESS, 1L, "curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L)");
  if (max_speed > 0) {
    RAVUD_SET(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(max_speed),
              "curl_easy_setopt(curl_, CURLOPT_MAX_RECV_SPEED_LARGE, (curl_off_t)max_speed)");
  }
  RAVUD_SET(CURLOPT_FORBID_REUSE, 0L, "curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 0L)");
  RAVUD_SET(CURLOPT_WRITEFUNCTION, SliceWriteBodyCallback,
            "curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, __SliceWriteBodyCallback)");
  RAVUD_SET(CURLOPT_WRITEDATA, this, "curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this)");
  // Continues after the bytes on disk: begin 100 with 40 kept asks from 140. Cached bytes are not
  // counted, so the previous attempt must have flushed or dropped them.
  const int64_t from = begin_ + capacity_.load();
  request_from_ = from;
  if (send_headers) header_chunk_ = BuildHeaderList(options->http_headers);
  // A ranged request names the version its bytes must come from; a server
  // whose file changed answers with the whole new file instead.
  const std::string validator = slice_manager_->rangeValidator();
  // An open slice from offset 0 asks for the whole file without a range, so If-Range has nothing
  // to guard.
  const bool ranged = end_ != -1 || from > 0;
  if (ranged && !validator.empty()) {
    // A failed append returns null and leaves the old list intact; storing the result unchecked
    // would lose the caller's headers.
    if (curl_slist* next = curl_slist_append(header_chunk_, ("If-Range: " + validator).c_str())) {
      header_chunk_ = next;
    }
  }
  if (header_chunk_ != nullptr) {
    RAVUD_SET(CURLOPT_HTTPHEADER, header_chunk_,
              "curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, header_chunk_)");
  }
#undef RAVUD_SET
  SetTransferTuning(curl_);
  SetTlsVerification(curl_);
  if (CURLSH* share = slice_manager_->connectionShare()) curl_easy_setopt(curl_, CURLOPT_SHARE, share);

  if (end_ == -1) {
    CURLcode code = curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(from));
    OutputVerbose(options, "Slice<%d>, Range: %lld-INFINITE.\n", index_,
                  static_cast<long long>(from));
    if (code != CURLE_OK) {
      OutputVerbose(options, "CURLOPT_RESUME_FROM_LARGE failed: %ld(%s).\n",
                    static_cast<long>(code), curl_easy_strerror(code));
      releaseTransfer(nullptr);
      releaseCache();
      status_ = SLICE_FAILED;
      return SET_CURL_OPTION_FAILED;
    }
  } else {
    char range[64];
    // Both ends are inclusive, so "140-199" asks for 60 bytes. libcurl copies the string, so a
    // local buffer is enough.
    std::snprintf(range, sizeof range, "%lld-%lld", static_cast<long long>(from),
                  static_cast<long long>(end_));
    CURLcode code = curl_easy_setopt(curl_, CURLOPT_RANGE, range);
    OutputVerbose(options, "Slice<%d>, Range: %s.\n", index_, range);
    if (code != CURLE_OK) {
      OutputVerbose(options, "CURLOPT_RANGE failed: %ld(%s).\n", static_cast<long>(code),
                    curl_easy_strerror(code));
      releaseTransfer(nullptr);
      releaseCache();
      status_ = SLICE_FAILED;
      return SET_CURL_OPTION_FAILED;
    }
  }

  // Comes last, since the multi handle may drive the transfer with these settings from now on.
  CURLMcode mcode = curl_multi_add_handle(multi, curl_);
  if (mcode != CURLM_OK) {
    OutputVerbose(options, "curl_multi_add_handle failed: %ld(%s).\n", static_cast<long>(mcode),
                  curl_multi_strerror(mcode));
    releaseTransfer(nullptr);
    releaseCache();
    status_ = SLICE_FAILED;
    return ADD_CURL_HANDLE_FAILED;
  }
  return SUCCESSED;
}

int64_t Slice::writeAt(int64_t offset, const char* data, int64_t length) {
  auto file = slice_manager_->targetFile();
  if (!file) return 0;
  int64_t written = file->write(offset, data, length);
  // Grows by what was really written, even after a short write, so that capacity_ still matches
  // the file and a new attempt asks for the first missing byte.
  capacity_ += written;
  if (written != length && file->diskFull()) slice_manager_->noteNoSpace();
  return written;
}

// Decides whether a buffer belongs to this slice; false ends the transfer. rejected_ marks an
// answer that must not be used, while cut_short_ marks a deliberate end after a split. The lock
// keeps shortenTo from moving the end between the check and the store.
bool Slice::onData(const char* data, int64_t length) {
  std::lock_guard lock(mutex_);
  if (data == nullptr || length == 0) return true;
  if (!slice_manager_ || !slice_manager_->targetFile()) return false;
  if (rejected_) return false;
  if (!response_checked_ && !checkResponse()) return false;
  // Nor past the last byte the answer itself named.
  if (answer_last_ != -1 && begin_ + capacity_.load() + buffered_.load() + length > answer_last_ + 1) {
    // With begin 0, 90 bytes held and an answer ending at 99, a buffer of 20 would reach 110, past
    // 100. The buffer is refused whole, not trimmed.
    OutputVerbose(slice_manager_->options(), "Slice<%d> received more than its answer's range.\n",
                  index_);
    rejected_ = true;
    return false;
  }
  if (end_ == -1) {
    // Nothing is written past the planned size of the file.
    const int64_t limit = slice_manager_->byteLimit();
    if (limit != -1 && begin_ + capacity_.load() + buffered_.load() + length > limit) {
      OutputVerbose(slice_manager_->options(), "Slice<%d> received more than the file's %lld bytes.\n",
                    index_, static_cast<long long>(limit));
      rejected_ = true;
      return false;
    }
    return store(data, length);
  }
  // Never store a byte past the slice's last offset.
  const int64_t room = end_ - begin_ + 1 - capacity_.load() - buffered_.load();
  // No split has happened if end_ still equals the requested end, so surplus bytes are the
  // server's error. With room for 10, a buffer of 16 is refused here.
  if (length > room && end_ >= request_to_) {
    OutputVerbose(slice_manager_->options(), "Slice<%d> received more than its range.\n", index_);
    rejected_ = true;
    return false;
  }
  // After a split the same 16 bytes are expected: the first 10 are stored and the rest dropped. A
  // buffer that exactly fills the room also ends the transfer, and a room of 0 stores nothing.
  if (end_ < request_to_ && length >= room) {
    // A split moved the end: keep what is ours and end the transfer here;
    // the rest belongs to the slice that took it over.
    if (room > 0 && !store(data, room)) return false;
    cut_short_ = true;
    return false;
  }
  return store(data, length);
}

bool Slice::store(const char* data, int64_t length) {
  active_ms_ = NowMs();
  slice_manager_->noteData(active_ms_);
  if (!got_first_byte_) {
    got_first_byte_ = true;
    slice_manager_->noteFirstByte(active_ms_ - started_ms_);
  }
  // A short write fails the transfer: the bytes after it would land at the
  // wrong offset.
  if (cache_size_ <= 0 || !cache_) return writeAt(begin_ + capacity_.load(), data, length) == length;
  // With a cache of 100 holding 80, a buffer of 20 still fits. One of 30 first sends the 80 to
  // disk and then starts the cache anew, and one of 150 follows the 80 straight to disk.
  const int64_t filled = buffered_.load();
  if (cache_size_ - filled >= length) {
    std::memcpy(cache_.get() + filled, data, static_cast<size_t>(length));
    buffered_ += length;
    return true;
  }
  // Cleared before the write because writeAt adds the same bytes to capacity_; counting them in
  // both would shift later offsets. After a short write the unwritten rest is given up, to be
  // fetched again.
  buffered_ = 0;
  if (writeAt(begin_ + capacity_.load(), cache_.get(), filled) != filled) return false;
  if (length > cache_size_) {
    int64_t written = writeAt(begin_ + capacity_.load(), data, length);
    if (written != length) {
      OutputVerbose(slice_manager_->options(),
                    "Warning: only write a part of buffer to file: %lld/%lld.\n",
                    static_cast<long long>(written), static_cast<long long>(length));
      return false;
    }
    return true;
  }
  std::memcpy(cache_.get(), data, static_cast<size_t>(length));
  buffered_ += length;
  return true;
}

int64_t Slice::transferMs() const { return curl_ == nullptr ? 0 : NowMs() - started_ms_; }

// Time since data was last stored or a pause was lifted; before either, since the transfer
// started.
int64_t Slice::quietMs() const { return curl_ == nullptr ? 0 : NowMs() - active_ms_; }

// libcurl reports status 0 until a response has arrived, so 0 counts as no answer yet.
bool Slice::answered() const {
  long code = 0;
  return curl_ != nullptr && curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK &&
         code != 0;
}

bool Slice::shortenTo(int64_t end) {
  std::lock_guard lock(mutex_);
  // Bytes already held cannot be given away: with begin 0, 40 on disk and 10 cached, 49 is the
  // lowest end accepted. An open slice is refused, and the end never moves up.
  if (end_ == -1 || end >= end_ || end < begin_ + capacity_.load() + buffered_.load() - 1) {
    return false;
  }
  end_ = end;
  return true;
}

bool Slice::aheadOfSpeedCap(int64_t length) {
  if (max_speed_ <= 0) return false;
  // libcurl's own receive cap lets a fast link deliver whole buffers at
  // once; this schedule holds the transfer to the cap over its lifetime.
  const int64_t allowed = max_speed_ * (NowMs() - started_ms_) / 1000;
  // At a cap of 1000 bytes a second, 500 ms allow 500: with 400 taken, a buffer of 200 must wait.
  // The first buffer passes whatever its size, as almost nothing is allowed at the start.
  if (taken_ > 0 && taken_ + length > allowed) {
    paused_ = true;
    pending_ = length;
    return true;
  }
  taken_ += length;
  return false;
}

bool Slice::resumeIfDue() {
  if (!paused_ || curl_ == nullptr) return false;
  const int64_t allowed = max_speed_ * (NowMs() - started_ms_) / 1000;
  // True means still paused. The waiting 200 bytes from a total of 400 become due at 600 ms, when
  // 600 are allowed.
  if (taken_ + pending_ > allowed) return true;
  // Cleared before libcurl is told to continue, as the callback may set it again inside that call.
  // Resetting active_ms_ keeps the pause from counting as silence.
  paused_ = false;
  active_ms_ = NowMs();
  // The held bytes are delivered from inside this call, which may pause again.
  curl_easy_pause(curl_, CURLPAUSE_CONT);
  return paused_;
}

bool Slice::flushCache() {
  if (!cache_) return true;
  std::lock_guard lock(mutex_);
  // Emptied before the write for the same reason as in store: writeAt moves these bytes into
  // capacity_.
  const int64_t pending = buffered_.exchange(0);
  if (pending >= 1) {
    int64_t written = writeAt(begin_ + capacity_.load(), cache_.get(), pending);
    if (written != pending) {
      OutputVerbose(slice_manager_->options(), "Slice[%d] flush to disk failed: %lld/%lld.\n",
                    index_, static_cast<long long>(written), static_cast<long long>(pending));
      return false;
    }
  }
  return true;
}

// The order matters: a rejected attempt is dropped first, then the handle is released so no
// callback can add to the cache, and only then is the cache flushed and given back.
Result Slice::stopTransfer(CURLM* multi) {
  rejectIfSizeUnstated();
  if (rejected_) dropAttempt();
  releaseTransfer(multi);
  const int32_t policy = slice_manager_ ? slice_manager_->options()->partial_slice_policy : KEEP_ALL;
  // A transfer that ended without error (status 5) keeps its bytes: dropping
  // them would make a file without range support be fetched again forever.
  const bool unfinished = status_ == SLICE_DOWNLOADING || status_ == SLICE_FAILED;
  // DISCARD_ALL also drops a slice that was merely interrupted, DISCARD_FAILED only one that
  // failed. Dropping covers bytes of earlier attempts too: with capacity_ at 0 the next start asks
  // from begin_ again.
  if ((unfinished && policy == DISCARD_ALL) || (policy == DISCARD_FAILED && status_ == SLICE_FAILED)) {
    capacity_ = 0;
    buffered_ = 0;
    deliveries_.clear();
    releaseCache();
    return SUCCESSED;
  }
  bool flushed = flushCache();
  releaseCache();
  return flushed ? SUCCESSED : FLUSH_TMP_FILE_FAILED;
}

}  // namespace ravud

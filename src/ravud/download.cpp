// The body of one download: probe, plan or resume, the transfer loop on the
// task's own thread, and finishing.
#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <system_error>
#include <thread>

#include "ravud/curl_options.h"
#include "ravud/entry_handler.h"
#include "ravud/target_lock.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
constexpr int64_t kIndexSaveIntervalMs = 9999;
// How far what is on disk may run ahead of the saved index; below this the
// index would be rewritten for every few packets.
constexpr int64_t kIndexLag = 1 << 20;
// How long a lowered connection limit holds before one more is tried.
constexpr int64_t kRaiseLimitMs = 5000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result EntryHandler::download() {
  // Never a password: the messages may end up in a log file.
  OutputVerbose(options_, "URL: %s.\n", WithoutUserInfo(options_->url).c_str());
  OutputVerbose(options_, "Thread number: %d.\n", options_->thread_num);
  OutputVerbose(options_, "Disk Cache Size: %ld.\n", static_cast<long>(options_->disk_cache_size));
  OutputVerbose(options_, "Target file path: %s.\n", options_->target_file_path.c_str());

  TargetLock lock;
  const std::string lock_path = options_->target_file_path + kLockFileSuffix;
  int lock_error = 0;
  if (!lock.acquire(lock_path, lock_error)) {
    if (lock_error != 0) {
      // Nothing can be created beside the target (a read-only or forbidden
      // folder): say so, rather than blame another download.
      std::string reason = std::system_category().message(lock_error);
      for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      OutputVerbose(options_, "Create target file failed, GLE: %d: %s: %s.\n", lock_error,
                    reason.c_str(), lock_path.c_str());
      return CREATE_TARGET_FILE_FAILED;
    }
    OutputVerbose(options_, "Target is locked by another download: %s.\n", lock_path.c_str());
    return ALREADY_DOWNLOADING;
  }
  // A ranged request answered with the whole file ends the attempt; the
  // next one probes again. A new validator means the file changed and gets a
  // fresh plan; the same one (or none) means the server ignores Range, and
  // the file comes over one connection.
  std::string refused_validator;
  bool range_refused = false;
  for (int attempt = 0;; ++attempt) {
    Result result = downloadOnce(range_refused, refused_validator);
    if (result == SUCCESSED) OutputVerbose(options_, "All success!\n");
    if (result != TMP_FILE_EXPIRED) return result;
    if (options_->stopRequested()) return CANCELED;
    if (attempt == 2) {
      OutputVerbose(options_, "Ranged answers keep changing, giving up.\n");
      return SLICE_DOWNLOAD_FAILED;
    }
    range_refused = true;
    refused_validator = slice_manager_->validator();
    slice_manager_->slices().clear();
    slice_manager_->releaseTargetFile();
    slice_manager_.reset();
  }
}

Result EntryHandler::downloadOnce(bool range_refused, const std::string& refused_validator) {
  // The probe's connection goes back to this cache and carries the first
  // slice: no slot of the server stays held by an idle probe connection, and
  // data comes a round trip sooner.
  share_ = NewConnectionShare();
  FileInfo info;
  Result result = probeWithRetries(info);
  if (result != SUCCESSED) return user_stop_.load() ? CANCELED : result;
  OutputVerbose(options_, "File size: %lld.\n", static_cast<long long>(info.content_length));
  bool accept_ranges = info.accept_ranges;
  if (range_refused && (info.validator().empty() || info.validator() == refused_validator)) {
    OutputVerbose(options_, "The server ignores Range: one connection for the whole file.\n");
    accept_ranges = false;
  }
  // A length of 0 is taken only from an empty body: fetched like a file of
  // unknown size, and an existing target is replaced only once it holds.
  const bool announced_empty = info.content_length == 0;
  if (announced_empty) info.content_length = -1;
  OutputVerbose(options_, "Content MD5: %s.\n", info.content_md5.c_str());
  OutputVerbose(options_, "Redirect URL: %s.\n", WithoutUserInfo(info.redirect_url).c_str());

  slice_manager_ = SliceManager::Create(options_, info.redirect_url);
  slice_manager_->setConnectionShare(share_);
  slice_manager_->setPlanNumber(++plans_);
  slice_manager_->setValidators(info.etag, info.last_modified);
  if (announced_empty) slice_manager_->setAnnouncedEmpty();
  resumed_bytes_ = 0;
  const Result loaded =
      slice_manager_->loadExistSlice(info.content_length, info.content_md5, info.validator());
  if (loaded == SUCCESSED) {
    resumed_bytes_ = slice_manager_->downloadedBytes();
  } else {
    OutputVerbose(options_, "No partial file to resume: %s.\n", GetResultString(loaded));
    slice_manager_->setFileInfo(info.content_length, info.content_md5, info.validator());
    result = slice_manager_->makeSlices(accept_ranges);
    if (result != SUCCESSED) return result;
  }
  if (slice_manager_->checkAllSlicesComplete(false) == SUCCESSED) {
    OutputVerbose(options_, "All of slices have been downloaded.\n");
    return slice_manager_->finishDownload(nullptr);
  }

  result = transferLoop();
  if (result != SUCCESSED && result != TMP_FILE_EXPIRED &&
      (user_stop_.load() ||
       (options_->user_stop_event != nullptr && options_->user_stop_event->isSet()))) {
    result = CANCELED;
  }
  return result;
}

Result EntryHandler::transferLoop() {
  multi_ = curl_multi_init();
  if (multi_ == nullptr) {
    OutputVerbose(options_, "curl_multi_init failed.\n");
    return INIT_CURL_MULTI_FAILED;
  }
  // Every slice gets a connection of its own: no HTTP/2 multiplexing, and no
  // per-host limit below the thread count.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  auto release_multi = [this] {
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  };

  const int32_t thread_num = options_->thread_num;
  auto& slices = slice_manager_->slices();
  int64_t waiting = 0;
  for (const auto& slice : slices) {
    if (slice->status() == SLICE_IDLE && (slice->end() == -1 || !slice->filled())) ++waiting;
  }
  const int64_t workers = std::min<int64_t>(thread_num, waiting);
  int64_t cache_per_slice = 0;
  int64_t speed_per_slice = 0;
  if (workers > 0) {
    cache_per_slice = options_->disk_cache_size / workers;
    // A cap below one byte per second per slice would read as no cap.
    if (options_->max_speed != -1) speed_per_slice = std::max<int64_t>(1, options_->max_speed / workers);
  }
  OutputVerbose(options_, "Disk cache per slice: %lld.\n", static_cast<long long>(cache_per_slice));
  OutputVerbose(options_, "Max speed per slice: %lld.\n", static_cast<long long>(speed_per_slice));

  int started = 0;
  while (started < thread_num) {
    auto slice = slice_manager_->findSlice(SLICE_IDLE);
    if (!slice) break;
    slice->setStatus(SLICE_TAKEN);
    Result r = slice->startTransfer(multi_, cache_per_slice, speed_per_slice);
    if (r != SUCCESSED) {
      OutputVerbose(options_, "Slice<%d> start downloading failed: %s.\n", slice->index(),
                    GetResultString(r));
      // Detach whatever did start before the handle goes away.
      for (auto& s : slices) s->stopTransfer(multi_);
      release_multi();
      return r;
    }
    OutputVerbose(options_, "Slice<%d> start downloading.\n", slice->index());
    ++started;
  }
  if (started == 0) {
    OutputVerbose(options_, "No available slice.\n");
    if (slice_manager_->downloadedBytes() == 0) slice_manager_->discardFiles();
    release_multi();
    return UNKNOWN_ERROR;
  }

  if (options_->progress_functor) {
    progress_handler_ = std::make_shared<ProgressHandler>(options_, slice_manager_);
  }
  if (options_->speed_functor) {
    speed_handler_ = std::make_shared<SpeedHandler>(slice_manager_->downloadedBytes(), options_,
                                                    slice_manager_);
  }

  // Fewer connections than threads while the server leaves some unanswered;
  // one more is tried after a while.
  int32_t connection_limit = thread_num;
  int64_t limited_at = 0;

  long hint = -1;
  curl_multi_timeout(multi_, &hint);
  const long wait_ms = hint < 1 ? 100 : (hint < 2000 ? hint : 1000);

  int running = 0;
  curl_multi_perform(multi_, &running);
  OutputVerbose(options_, "Start downloading.\n");
  int64_t noted = NowMs();
  bool skip_wait = false;
  // The index is saved every few seconds with the caches written out, and
  // also as soon as what is on disk runs a little ahead of it (in practice at
  // every cache written out): a run that is killed then fetches again little
  // more than its caches held. The index is small and not synced, so this
  // costs a few hundred small writes per GiB.
  int64_t indexed = slice_manager_->indexedBytes();

  while (true) {
    if (options_->stopRequested() || slice_manager_->mustStop()) break;
    const bool periodic = NowMs() - noted > kIndexSaveIntervalMs;
    if (periodic) {
      for (auto& slice : slices) slice->flushCache();
    }
    if (const int64_t now_indexed = slice_manager_->indexedBytes();
        periodic || now_indexed - indexed >= kIndexLag) {
      slice_manager_->flushIndexFile();
      indexed = now_indexed;
      noted = NowMs();
    }
    // curl_multi_wait waits on the transfers' descriptors like select would,
    // but also wakes for libcurl's own timers (connection set-up, retries),
    // which a plain descriptor wait sleeps through.
    int ready = 0;
    CURLMcode mcode = CURLM_OK;
    // Transfers held back by the speed cap are looked at every few ms.
    bool paused = false;
    for (auto& slice : slices) paused = slice->resumeIfDue() || paused;
    if (skip_wait) {
      skip_wait = false;
    } else {
      mcode = curl_multi_wait(multi_, nullptr, 0,
                              static_cast<int>(paused ? std::min<long>(wait_ms, 20) : wait_ms),
                              &ready);
    }
    if (mcode != CURLM_OK && mcode != CURLM_CALL_MULTI_PERFORM) {
      OutputVerbose(options_, "curl_multi_fdset failed, code: %ld(%s).\n",
                    static_cast<long>(mcode), curl_multi_strerror(mcode));
      break;
    }
    curl_multi_perform(multi_, &running);
    const SliceManager::Released released = slice_manager_->releaseStalled(multi_);
    if (released.unserved > 0) {
      // The connections that did get an answer stay in libcurl's cache, and
      // with them their slots at the server.
      connection_limit = std::max<int32_t>(1, connection_limit - released.unserved);
      limited_at = NowMs();
      OutputVerbose(options_, "Connections at a time: %d.\n", connection_limit);
    } else if (connection_limit < thread_num && NowMs() - limited_at > kRaiseLimitMs) {
      ++connection_limit;
      limited_at = NowMs();
    }
    if (released.unserved + released.silent > 0) curl_multi_perform(multi_, &running);

    if (running < thread_num) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        std::shared_ptr<Slice> done;
        for (auto& slice : slices) {
          if (slice->handle() == message->easy_handle) done = slice;
        }
        if (!done) continue;
        const CURLcode code = message->data.result;
        done->endResponse(code == CURLE_OK);
        if (code == CURLE_RANGE_ERROR) {
          // libcurl refused a whole file sent for a resumed request.
          OutputVerbose(options_, "Slice<%d> asked for a range and got the whole file.\n",
                        done->index());
          slice_manager_->noteRangeRefused();
        }
        // A transfer that stopped itself at an end moved by a split ends
        // with a write error, but holds all of its range.
        const bool ended_well = code == CURLE_OK || (done->cutShort() && done->filled());
        const int64_t size = slice_manager_->fileSize();
        bool failed = true;
        if (done->rejected()) {
          OutputVerbose(options_, "Slice<%d> answer refused.\n", done->index());
        } else if (!ended_well) {
          OutputVerbose(options_, "Slice<%d> download failed %ld(%s)%s.\n", done->index(),
                        static_cast<long>(code), curl_easy_strerror(code),
                        SystemErrorSuffix(done->handle()).c_str());
        } else if (done->end() != -1) {
          failed = !done->filled();
          if (!failed) done->setStatus(SLICE_COMPLETED);
        } else if (size == -1) {
          failed = false;
          done->setStatus(SLICE_ENDED_UNPROVEN);
        } else {
          // An open-ended slice of a known size ends where the file does.
          failed = !done->reaches(size);
          if (!failed) done->setStatus(SLICE_COMPLETED);
        }
        if (failed) {
          // Every attempt counts; one that moved its slice forward starts
          // the count again.
          if (done->movedForward()) done->resetFailures();
          done->setStatus(SLICE_FAILED);
          done->addFailure();
        }
        done->stopTransfer(multi_);
      }
      slice_manager_->reportPrefix();

      std::shared_ptr<Slice> next;
      if (running < connection_limit) next = slice_manager_->findSlice(SLICE_IDLE);
      if (running >= connection_limit) {
        // No free slot: the completions are read, nothing starts.
      } else if (!next) {
        auto failed = slice_manager_->findSlice(SLICE_FAILED);
        if (failed) {
          // The first failed slice decides; one that used up its tries stays failed.
          if (failed->failures() < options_->max_slice_failures) {
            OutputVerbose(options_, "Re-download slice<%d>.\n", failed->index());
            next = failed;
          }
        } else if (!slice_manager_->findSlice(SLICE_DOWNLOADING)) {
          // Only a file of unknown size ends unproven; the final check
          // decides whether it holds.
          auto ended = slice_manager_->findSlice(SLICE_ENDED_UNPROVEN);
          if (ended) ended->setStatus(SLICE_COMPLETED);
        }
      }
      // Nothing left to take: the idle connection takes over half of the
      // slice that would finish last.
      if (!next && running < connection_limit && !slice_manager_->findSlice(SLICE_FAILED)) {
        next = slice_manager_->splitSlowest();
      }
      if (next) {
        next->setStatus(SLICE_TAKEN);
        const int64_t share = static_cast<int64_t>(running) + 1;
        // The cache option bounds all running slices together: a slice that
        // starts while others still hold larger shares gets what is left.
        int64_t held = 0;
        for (const auto& slice : slices) held += slice->cacheSize();
        const int64_t cache = std::min<int64_t>(options_->disk_cache_size / share,
                                                std::max<int64_t>(0, options_->disk_cache_size - held));
        Result r = next->startTransfer(
            multi_, cache,
            options_->max_speed != -1 ? std::max<int64_t>(1, options_->max_speed / share) : 0);
        if (running < 1) {
          if (r == SUCCESSED) {
            curl_multi_perform(multi_, &running);
            OutputVerbose(options_, "Slice<%d> start downloading.\n", next->index());
          } else {
            running = 1;
            OutputVerbose(options_, "Slice<%d> start downloading failed: %s.\n", next->index(),
                          GetResultString(r));
          }
        }
        if (r != SUCCESSED) {
          // A start that keeps failing must not loop for ever.
          next->setStatus(SLICE_FAILED);
          next->addFailure();
        }
      }
    }
    if (running < 1) {
      // A transfer started above may already have ended within its first
      // perform; its completion message is still unread, so go round once
      // more instead of finishing with that slice counted as unfinished.
      if (!slice_manager_->findSlice(SLICE_DOWNLOADING)) break;
      skip_wait = true;
    }
  }

  OutputVerbose(options_, "Downloading end.\n");
  Result result = slice_manager_->finishDownload(multi_);
  release_multi();
  return result;
}

}  // namespace ravud

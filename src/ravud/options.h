#pragma once
// The options record of one downloader object, with its defaults.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ravud/event.h"
#include "ravud/result.h"

namespace ravud {

enum SlicePolicy : int32_t { AUTO = 0, FIXED_SIZE = 1, FIXED_COUNT = 2 };
enum HashVerifyPolicy : int32_t { ALWAYS = 0, ONLY_UNKNOWN_SIZE = 1 };
enum HashType : int32_t { MD5 = 0, CRC32 = 1, SHA1 = 2, SHA256 = 3 };
enum PartialSlicePolicy : int32_t { DISCARD_ALL = 0, DISCARD_FAILED = 1, KEEP_ALL = 2 };

using ResultFunctor = std::function<void(Result)>;
// total: file size (-1 when unknown); downloaded: bytes on disk plus bytes cached.
using ProgressFunctor = std::function<void(int64_t total, int64_t downloaded)>;
// Bytes gained since the previous call.
using RealtimeSpeedFunctor = std::function<void(int64_t bytes)>;
using VerboseFunctor = std::function<void(const std::string&)>;
// The first `bytes` of the temporary file are on disk and final for plan
// number `plan`: they stay as they are until that file becomes the target,
// unless a later plan (a higher number) starts the file again. bytes = -1:
// the file is about to be moved; whoever reads it must let go now.
using PrefixFunctor = std::function<void(int64_t plan, int64_t bytes)>;

struct Options {
  bool redirect_url_check = true;
  bool content_md5_check = false;
  bool probe_with_head = true;
  int32_t thread_num = 1;
  int32_t disk_cache_size = 20971520;
  int32_t max_speed = -1;
  // A transfer that stays under 1 KiB/s for 30 s has stalled: it fails and
  // is retried (setMinSpeed(-1, 0) turns the floor off).
  int32_t min_speed = 1024;
  int32_t min_speed_duration = 30;
  int32_t tmp_file_expiry = -1;
  int32_t fetch_file_info_retry_times = 1;
  int32_t network_conn_timeout = 3000;
  int32_t max_slice_failures = 3;
  int32_t slice_policy = AUTO;
  int64_t slice_policy_value = 0;
  int32_t hash_verify_policy = ALWAYS;
  int32_t hash_type = MD5;
  std::string hash_value;
  ResultFunctor result_functor;
  ProgressFunctor progress_functor;
  RealtimeSpeedFunctor speed_functor;
  VerboseFunctor verbose_functor;
  PrefixFunctor prefix_functor;
  // Signalled while no download runs and when a stop is requested.
  std::unique_ptr<Event> stop_event = std::make_unique<Event>(true);
  // Optional event of the host; signalling it stops the download too.
  Event* user_stop_event = nullptr;
  std::string url;
  std::string target_file_path;
  std::map<std::string, std::string> http_headers;
  std::string proxy;
  // Bytes already written stay on a stop or a failed transfer; the next
  // attempt continues after them.
  int32_t partial_slice_policy = KEEP_ALL;

  // True when the stop event or the host's event is signalled.
  bool stopRequested() const {
    return stop_event->isSet() || (user_stop_event != nullptr && user_stop_event->isSet());
  }
};

}  // namespace ravud

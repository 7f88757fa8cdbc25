/*
 * Keeps the settings of one downloader and turns each accepted start into a task. The setters
 * check their values and store them in a single Options object, and start gives a new EntryHandler
 * the raw pointer to that object, which is why the setters that return a Result refuse while a
 * task runs. start checks its arguments before it touches the options or the previous task, so a
 * refused start leaves both as they were. stop and resumedBytes pass the question on to the
 * current task and have a plain answer when nothing was started.
 */
#include "ravud/ravud.h"

#include <filesystem>

#include "platform/file_system.h"
#include "ravud/entry_handler.h"
#include "ravud/hash/hash_file.h"
#include "ravud/host_path.h"

namespace ravud {

namespace {
// A refused start still answers through the callback and the future.
std::shared_future<Result> Refuse(Result result, ResultFunctor functor) {
  // The functor runs on a thread of its own, not on the caller's. A future made by std::async
  // waits for its thread when the last copy is destroyed, so a caller that drops the returned
  // future still blocks until the functor has returned.
  return std::async(std::launch::async,
                    [result, functor = std::move(functor)] {
                      // The callback comes before the return, so whoever wakes from the future's
                      // get() finds it already finished.
                      if (functor) functor(result);
                      return result;
                    })
      .share();
}

// The file name after the last separator must be non-empty and free of the
// characters Windows forbids in names; the path is then made absolute.
bool MakeTargetPath(const std::string& path, std::string& absolute) {
  // Slashes are unified in a copy that serves the name check alone; the path itself goes on as it
  // was given. For "dir/a?b.bin" the name is "a?b.bin", refused for its question mark, and "dir/"
  // leaves an empty name.
  std::string unified = path;
  for (char& c : unified) {
    if (c == '/') c = '\\';
  }
  const size_t slash = unified.rfind('\\');
  const std::string name = slash == std::string::npos ? unified : unified.substr(slash + 1);
  if (name.empty() || name.find_first_of("\"*/:<>?\\|") != std::string::npos) return false;
  std::error_code ec;
  // With an error_code the call reports a failure instead of throwing, so it becomes an ordinary
  // refusal.
  std::filesystem::path result = std::filesystem::absolute(HostPath(path), ec);
  if (ec) return false;
  // A folder can never be replaced by the file: refuse before fetching it.
  if (velmora::platform::IsFolder(result)) return false;
  // Written on success only: a caller that gets false finds its string unchanged.
  absolute = Utf8Path(result);
  return true;
}

// Cuts spaces at both ends and keeps inner ones; tabs and line ends stay. In " a b " first is 1
// and last is 3, so 3 characters remain: "a b".
std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}
}  // namespace

Ravud::Ravud() : options_(std::make_unique<Options>()) {}

// The task goes first because it was given the raw pointer to the options; freeing them before it
// would leave it reading released memory.
Ravud::~Ravud() {
  entry_handler_.reset();
  options_.reset();
}

// The handler is kept after its task ends, so a non-null pointer alone does not mean that a
// download is running.
bool Ravud::running() const { return entry_handler_ && entry_handler_->running(); }

// The two ends of the range are treated differently: -3 is stored as 1, while 101 is refused and
// leaves the earlier count in place.
Result Ravud::setThreadNum(int32_t thread_num) {
  if (running()) return ALREADY_DOWNLOADING;
  if (thread_num > 100) return INVALID_THREAD_NUM;
  options_->thread_num = thread_num < 1 ? 1 : thread_num;
  return SUCCESSED;
}

void Ravud::setVerboseOutput(VerboseFunctor functor) {
  options_->verbose_functor = std::move(functor);
}

void Ravud::setPrefixOutput(PrefixFunctor functor) {
  options_->prefix_functor = std::move(functor);
}

// Returns from the enclosing setter, so it has to stand before the first assignment. The semicolon
// is left to the place of use.
#define RAVUD_REFUSE_WHILE_RUNNING() \
  if (running()) return ALREADY_DOWNLOADING

Result Ravud::setSlicePolicy(int32_t policy, int64_t value) {
  RAVUD_REFUSE_WHILE_RUNNING();
  // AUTO takes any value, since only the other policies need a positive one: AUTO with 0 passes,
  // FIXED_COUNT with 0 does not.
  if (policy < AUTO || policy > FIXED_COUNT || (policy != AUTO && value <= 0)) {
    return INVALID_SLICE_POLICY;
  }
  options_->slice_policy = policy;
  options_->slice_policy_value = value;
  return SUCCESSED;
}

Result Ravud::setHashVerifyPolicy(int32_t policy, int32_t hash_type,
                                  const std::string& hash_value) {
  // All checks stand before the first assignment, so a refusal keeps the earlier policy, type and
  // value together as one consistent set.
  RAVUD_REFUSE_WHILE_RUNNING();
  if (policy < ALWAYS || policy > ONLY_UNKNOWN_SIZE) return INVALID_HASH_POLICY;
  // An empty value asks for no check. A value that could never match (not
  // hex, or of another length than the type's digests) is refused rather
  // than left to fail, or pass, at the end.
  const size_t length = HexDigestLength(hash_type);
  if (!hash_value.empty() &&
      (hash_value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
       (length != 0 && hash_value.size() != length))) {
    return INVALID_HASH_POLICY;
  }
  options_->hash_verify_policy = policy;
  // An unknown type is kept: the completion check reports it as a failed hash.
  options_->hash_type = hash_type;
  options_->hash_value = hash_value;
  return SUCCESSED;
}

Result Ravud::setNetworkConnectionTimeout(int32_t milliseconds) {
  RAVUD_REFUSE_WHILE_RUNNING();
  // Zero is accepted; libcurl takes a connect timeout of 0 as its own default, not as no waiting.
  if (milliseconds < 0) return INVALID_NETWORK_CONN_TIMEOUT;
  options_->network_conn_timeout = milliseconds;
  return SUCCESSED;
}

Result Ravud::setFetchFileInfoRetryTimes(int32_t times) {
  RAVUD_REFUSE_WHILE_RUNNING();
  if (times < 0) return INVALID_FETCH_FILE_INFO_RETRY_TIMES;
  options_->fetch_file_info_retry_times = times;
  return SUCCESSED;
}

Result Ravud::setMaxSpeed(int32_t bytes_per_second) {
  RAVUD_REFUSE_WHILE_RUNNING();
  // Zero and negative values are all stored as -1.
  options_->max_speed = bytes_per_second <= 0 ? -1 : bytes_per_second;
  return SUCCESSED;
}

Result Ravud::setMinSpeed(int32_t bytes_per_second, int32_t duration_seconds) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->min_speed = bytes_per_second <= 0 ? -1 : bytes_per_second;
  options_->min_speed_duration = duration_seconds < 0 ? 0 : duration_seconds;
  return SUCCESSED;
}

Result Ravud::setDiskCacheSize(int32_t bytes) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->disk_cache_size = bytes < 0 ? 0 : bytes;
  return SUCCESSED;
}

Result Ravud::setTmpFileExpiredTime(int32_t seconds) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->tmp_file_expiry = seconds;
  return SUCCESSED;
}

Result Ravud::setMaxSliceFailures(int32_t failures) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->max_slice_failures = failures;
  return SUCCESSED;
}

Result Ravud::setPartialSlicePolicy(int32_t policy) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->partial_slice_policy = policy;
  return SUCCESSED;
}

Result Ravud::setRedirectedUrlCheck(bool check) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->redirect_url_check = check;
  return SUCCESSED;
}

Result Ravud::setContentMd5Check(bool check) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->content_md5_check = check;
  return SUCCESSED;
}

Result Ravud::setProbeWithHead(bool head) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->probe_with_head = head;
  return SUCCESSED;
}

Result Ravud::setHttpHeaders(const std::map<std::string, std::string>& headers) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->http_headers = headers;
  return SUCCESSED;
}

Result Ravud::setProxy(const std::string& proxy) {
  RAVUD_REFUSE_WHILE_RUNNING();
  options_->proxy = proxy;
  return SUCCESSED;
}

Result Ravud::setStopEvent(Event* event) {
  RAVUD_REFUSE_WHILE_RUNNING();
  // Only the pointer is kept, so the host's event must outlive the downloads that use it.
  options_->user_stop_event = event;
  return SUCCESSED;
}

#undef RAVUD_REFUSE_WHILE_RUNNING

std::shared_future<Result> Ravud::start(const std::string& url,
                                        const std::string& target_file_path,
                                        ResultFunctor result_functor,
                                        ProgressFunctor progress_functor,
                                        RealtimeSpeedFunctor speed_functor) {
  // Each refusal moves the functor into Refuse and returns, so it is moved just once on each path
  // through this method.
  if (running()) return Refuse(ALREADY_DOWNLOADING, std::move(result_functor));
  if (url.empty()) return Refuse(INVALID_URL, std::move(result_functor));
  std::string absolute;
  if (!MakeTargetPath(target_file_path, absolute)) {
    return Refuse(INVALID_TARGET_FILE_PATH, std::move(result_functor));
  }
  // A stopped task may still be finishing its files: wait for it before the
  // options it reads change.
  entry_handler_.reset();
  options_->url = TrimSpaces(url);
  options_->target_file_path = absolute;
  options_->result_functor = std::move(result_functor);
  options_->progress_functor = std::move(progress_functor);
  options_->speed_functor = std::move(speed_functor);
  // The handler gets the options by raw pointer, so they must be complete by now and must stay
  // alive until the handler is gone.
  entry_handler_ = std::make_shared<EntryHandler>(options_.get());
  return entry_handler_->launch();
}

void Ravud::stop() {
  // The handler is not released here, as that could wait for the task; the next start or the
  // destructor does it.
  if (entry_handler_) entry_handler_->stop();
}

int64_t Ravud::resumedBytes() const { return entry_handler_ ? entry_handler_->resumedBytes() : 0; }

}  // namespace ravud

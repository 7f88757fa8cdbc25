// The file-info probe: one request for the headers of the URL, retried.
#include <curl/curl.h>

#include "ravud/entry_handler.h"
#include "ravud/curl_options.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
// libcurl passes one header line per call, without a terminating null, so the length goes along.
// Returning anything but the full byte count would abort the transfer.
size_t WriteHeaderCallback(char* data, size_t size, size_t count, void* user) {
  ParseProbeHeaderLine(data, size * count, *static_cast<FileInfo*>(user));
  return size * count;
}

// The probe wants headers only: a GET probe is cut at its first body byte.
size_t WriteBodyCallback(char*, size_t size, size_t count, void* user) {
  // With no bytes, 0 is the full count and not an error, so the flag stays unset.
  if (size * count == 0) return 0;
  *static_cast<bool*>(user) = true;
  // Taking fewer bytes than offered makes libcurl end with CURLE_WRITE_ERROR; the flag tells
  // probeChain() that this cut was intended.
  return 0;
}

// Lets a stop abort the probe attempt under way.
int ProbeProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<ScopedCurl*>(user)->abortRequested() ? 1 : 0;
}

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}
}  // namespace

// True only when the chain ends in status 200 or 350. The handle is reset once, before the loop,
// while fileInfo is cleared for each round, so headers of a refused HEAD do not mix with those of
// the GET.
bool EntryHandler::fetchFileInfo(const std::string& url, FileInfo& fileInfo) {
  if (options_ == nullptr) return false;
  std::shared_ptr<ScopedCurl> probe;
  {
    // The lock covers only creating the handle and copying the pointer. The local copy keeps the
    // handle alive during the request, which runs without the lock.
    std::lock_guard lock(probe_mutex_);
    if (!probe_curl_) probe_curl_ = std::make_shared<ScopedCurl>();
    probe = probe_curl_;
  }
  CURL* curl = probe->get();
  if (curl == nullptr) return false;
  probe->reset();
  // A HEAD that the server refuses is asked again as a GET cut after its
  // headers.
  bool head = options_->probe_with_head;
  while (true) {
    fileInfo = FileInfo{};
    long response_code = 0;
    if (!probeChain(probe.get(), url, head, fileInfo, response_code)) return false;
    if (response_code == 200 || response_code == 350) return true;
    // This can happen once: a 405 to HEAD clears head, and a 405 to the GET that follows falls
    // through to the error below.
    if (head && (response_code == 405 || response_code == 501)) {
      OutputVerbose(options_, "HEAD refused (%ld), asking with GET.\n", response_code);
      head = false;
      continue;
    }
    OutputVerbose(options_, "HTTP response code error, code: %ld.\n", response_code);
    return false;
  }
}

// Follows the redirect chain from url and puts the status of the latest response in response_code.
// It returns true once a response ends the chain, whatever its status; fetchFileInfo() judges the
// code. The headers of each hop go into the same fileInfo.
bool EntryHandler::probeChain(ScopedCurl* probe, const std::string& url, bool head,
                              FileInfo& fileInfo, long& response_code) {
  CURL* curl = probe->get();
  bool body_cut = false;

#define RAVUD_SET(option, value, text)                                                    \
  do {                                                                                    \
    CURLcode code_ = curl_easy_setopt(curl, option, value);                               \
    if (code_ != CURLE_OK)                                                                \
      OutputVerbose(options_, text " failed, return: %ld.\n", static_cast<long>(code_));  \
  } while (0)

  RAVUD_SET(CURLOPT_VERBOSE, 0L, "curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L)");
  RAVUD_SET(CURLOPT_NOSIGNAL, 1L, "curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)");
  if (head) {
    RAVUD_SET(CURLOPT_NOBODY, 1L, "curl_easy_setopt(curl, CURLOPT_NOBODY, 1L)");
  } else {
    // The handle may just have run a HEAD and is not reset in between, so NOBODY has to be taken
    // back before the GET.
    RAVUD_SET(CURLOPT_NOBODY, 0L, "curl_easy_setopt(curl, CURLOPT_NOBODY, 0L)");
    RAVUD_SET(CURLOPT_HTTPGET, 1L, "curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L)");
  }
  // Redirects are followed here, one hop at a time, so that the caller's
  // headers reach only the host they were given for and a loop ends.
  RAVUD_SET(CURLOPT_FOLLOWLOCATION, 0L, "curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L)");
  RAVUD_SET(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_->network_conn_timeout),
            "curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_->network_conn_timeout)");
  // With the defaults, a probe that stays below 1024 bytes per second for 30 seconds fails. A
  // min_speed of 0 or less sets no floor.
  if (options_->min_speed > 0) {
    RAVUD_SET(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options_->min_speed),
              "curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_->min_speed)");
    RAVUD_SET(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_->min_speed_duration),
              "curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_->min_speed_duration)");
  }
  RAVUD_SET(CURLOPT_WRITEFUNCTION, WriteBodyCallback,
            "curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, __WriteBodyCallback)");
  RAVUD_SET(CURLOPT_WRITEDATA, static_cast<void*>(&body_cut),
            "curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_cut)");
  RAVUD_SET(CURLOPT_HEADERFUNCTION, WriteHeaderCallback,
            "curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, __WriteHeaderCallback)");
  RAVUD_SET(CURLOPT_HEADERDATA, static_cast<void*>(&fileInfo),
            "curl_easy_setopt(curl, CURLOPT_HEADERDATA, (void*)&fileInfo)");
  if (!options_->proxy.empty()) {
    RAVUD_SET(CURLOPT_PROXY, options_->proxy.c_str(),
              "curl_easy_setopt(curl, CURLOPT_PROXY, options_->proxy.c_str())");
  }
#undef RAVUD_SET
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProbeProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, probe);
  // libcurl calls the progress callback only when NOPROGRESS is off; without this line a stop
  // could not end a running request.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  SetTlsVerification(curl);
  if (!RestrictToHttp(curl)) {
    OutputVerbose(options_, "Cannot limit the probe to http and https.\n");
    return false;
  }
  if (share_) curl_easy_setopt(curl, CURLOPT_SHARE, share_.get());

  // Built after the last early return: from here on, each way out of the loop passes the clean-up
  // at the end.
  curl_slist* headerChunk =
      options_->http_headers.empty() ? nullptr : BuildHeaderList(options_->http_headers);
  const std::string origin = UrlOrigin(options_->url);
  std::string current = url;
  bool ok = false;
  for (int hop = 0;; ++hop) {
    // hop counts redirects already followed, so a limit of 5 would permit six requests: the first
    // URL and five redirects.
    if (hop > kMaxRedirects) {
      OutputVerbose(options_, "Too many redirects: more than %d.\n", kMaxRedirects);
      break;
    }
    // Checked here as well as by libcurl: a Location to gopher://, dict://
    // or file:// ends the chain before any connection is made.
    if (!IsHttpUrl(current)) {
      OutputVerbose(options_, "Redirect to a URL that is not http or https refused: %s.\n",
                    WithoutUserInfo(current).c_str());
      break;
    }
    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    // Compared anew for each hop with the origin of options_->url, so a chain that leaves that
    // origin loses the headers and gets them back if it returns. An empty origin matches nothing.
    const bool same_origin = !origin.empty() && UrlOrigin(current) == origin;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, same_origin ? headerChunk : nullptr);
    // Cleared for each hop; otherwise a cut on an earlier hop would make a genuine write error on
    // this one look intended.
    body_cut = false;
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && body_cut)) {
      OutputVerbose(options_, "curl_easy_perform failed, CURLcode: %ld(%s)%s.\n",
                    static_cast<long>(code), curl_easy_strerror(code),
                    SystemErrorSuffix(curl).c_str());
      break;
    }
    code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response_code);
    if (code != CURLE_OK) {
      OutputVerbose(options_, "Get CURLINFO_RESPONSE_CODE failed, CURLcode: %ld(%s).\n",
                    static_cast<long>(code), curl_easy_strerror(code));
      break;
    }
    char* location = nullptr;
    // A redirect status without a target address ends the chain as a final response, which
    // fetchFileInfo() then rejects by its code.
    if (IsRedirect(response_code) &&
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr && location[0] != '\0') {
      // Copied now because the string belongs to the curl handle, which the next hop uses again.
      current = location;
      // The slices go where the chain ends.
      fileInfo.redirect_url = current;
      continue;
    }
    ok = true;
    break;
  }
  // The handle outlives this call in probe_curl_, so it must drop the list before the list is
  // freed.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headerChunk);
  // The connection stays in the shared cache for the first slice; the probe
  // handle lets go of the share so the share can end with the download.
  curl_easy_setopt(curl, CURLOPT_SHARE, nullptr);
  return ok;
}

// Retries come on top of the first attempt: with fetch_file_info_retry_times at 1, the first
// failure gives 1 > 1, false, and tries again; the second gives 2 > 1 and ends. A stop ends the
// loop after any failed attempt, whatever the count.
Result EntryHandler::probeWithRetries(FileInfo& info) {
  OutputVerbose(options_, "Fetching file size...\n");
  int32_t failures = 0;
  while (!fetchFileInfo(options_->url, info)) {
    OutputVerbose(options_, "Fetching file size failed, retry...\n");
    if (options_->stopRequested()) return FETCH_FILE_INFO_FAILED;
    ++failures;
    if (failures > options_->fetch_file_info_retry_times) {
      OutputVerbose(options_, "Fetch file size failed.\n");
      return FETCH_FILE_INFO_FAILED;
    }
  }
  return SUCCESSED;
}

}  // namespace ravud

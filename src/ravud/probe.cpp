// The file-info probe: one request for the headers of the URL, retried.
#include <curl/curl.h>

#include "ravud/entry_handler.h"
#include "ravud/curl_options.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
size_t WriteHeaderCallback(char* data, size_t size, size_t count, void* user) {
  ParseProbeHeaderLine(data, size * count, *static_cast<FileInfo*>(user));
  return size * count;
}

size_t WriteBodyCallback(char*, size_t size, size_t count, void*) { return size * count; }

// Lets a stop abort the probe attempt under way.
int ProbeProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<ScopedCurl*>(user)->abortRequested() ? 1 : 0;
}
}  // namespace

bool EntryHandler::fetchFileInfo(const std::string& url, FileInfo& fileInfo) {
  if (options_ == nullptr) return false;
  std::shared_ptr<ScopedCurl> probe;
  {
    std::lock_guard lock(probe_mutex_);
    if (!probe_curl_) probe_curl_ = std::make_shared<ScopedCurl>();
    probe = probe_curl_;
  }
  CURL* curl = probe->get();
  if (curl == nullptr) return false;
  probe->reset();

#define RAVUD_SET(option, value, text)                                                    \
  do {                                                                                    \
    CURLcode code_ = curl_easy_setopt(curl, option, value);                               \
    if (code_ != CURLE_OK)                                                                \
      OutputVerbose(options_, text " failed, return: %ld.\n", static_cast<long>(code_));  \
  } while (0)

  RAVUD_SET(CURLOPT_VERBOSE, 0L, "curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L)");
  RAVUD_SET(CURLOPT_NOSIGNAL, 1L, "curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)");
  RAVUD_SET(CURLOPT_URL, url.c_str(), "curl_easy_setopt(curl, CURLOPT_URL, url.c_str())");
  if (options_->probe_with_head) {
    RAVUD_SET(CURLOPT_NOBODY, 1L, "curl_easy_setopt(curl, CURLOPT_NOBODY, 1L)");
  } else {
    RAVUD_SET(CURLOPT_NOBODY, 0L, "curl_easy_setopt(curl, CURLOPT_NOBODY, 0L)");
  }
  RAVUD_SET(CURLOPT_FOLLOWLOCATION, 1L, "curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L)");
  RAVUD_SET(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_->network_conn_timeout),
            "curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_->network_conn_timeout)");
  RAVUD_SET(CURLOPT_WRITEFUNCTION, WriteBodyCallback,
            "curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, __WriteBodyCallback)");
  RAVUD_SET(CURLOPT_HEADERFUNCTION, WriteHeaderCallback,
            "curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, __WriteHeaderCallback)");
  RAVUD_SET(CURLOPT_HEADERDATA, static_cast<void*>(&fileInfo),
            "curl_easy_setopt(curl, CURLOPT_HEADERDATA, (void*)&fileInfo)");
  if (!options_->proxy.empty()) {
    RAVUD_SET(CURLOPT_PROXY, options_->proxy.c_str(),
              "curl_easy_setopt(curl, CURLOPT_PROXY, options_->proxy.c_str())");
  }
  curl_slist* headerChunk = nullptr;
  if (!options_->http_headers.empty()) {
    headerChunk = BuildHeaderList(options_->http_headers);
    RAVUD_SET(CURLOPT_HTTPHEADER, headerChunk,
              "curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerChunk)");
  }
#undef RAVUD_SET
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProbeProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, probe.get());
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headerChunk);
  if (code != CURLE_OK) {
    OutputVerbose(options_, "curl_easy_perform failed, CURLcode: %ld(%s).\n",
                  static_cast<long>(code), curl_easy_strerror(code));
    return false;
  }
  // With redirects followed, libcurl reports no pending redirect; the URL the
  // chain ended at is where the slices must go.
  char* redirect = nullptr;
  long redirects = 0;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) != CURLE_OK ||
      redirect == nullptr || redirect[0] == '\0') {
    redirect = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
        redirects > 0) {
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &redirect);
    }
  }
  if (redirect != nullptr && redirect[0] != '\0') fileInfo.redirect_url = redirect;
  long response_code = 0;
  code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response_code);
  if (code != CURLE_OK) {
    OutputVerbose(options_, "Get CURLINFO_RESPONSE_CODE failed, CURLcode: %ld(%s).\n",
                  static_cast<long>(code), curl_easy_strerror(code));
    return false;
  }
  if (response_code == 200 || response_code == 350) return true;
  OutputVerbose(options_, "HTTP response code error, code: %ld.\n", response_code);
  return false;
}

Result EntryHandler::probeWithRetries(FileInfo& info) {
  OutputVerbose(options_, "Fetching file size...\n");
  int32_t failures = 0;
  while (!fetchFileInfo(options_->url, info)) {
    OutputVerbose(options_, "Fetching file size failed, retry...\n");
    ++failures;
    if (failures > options_->fetch_file_info_retry_times) {
      OutputVerbose(options_, "Fetch file size failed.\n");
      return FETCH_FILE_INFO_FAILED;
    }
  }
  return SUCCESSED;
}

}  // namespace ravud

/*
 * Runs a POST into memory or a GET into a file as one blocking libcurl transfer. Post and
 * GetToFile describe the destination in a Sink and hand it to Perform, which sets up the handle
 * and passes the same Sink to the callbacks. When OnBody stops a transfer it notes the reason in
 * the Sink, because libcurl itself reports only a write error; Perform reads those notes
 * afterwards to build the HttpResult.
 */
#include "engine/http/http_client.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/settings.h"

namespace velmora::engine {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// Drops fclose's result, so Perform closes a finished file itself to catch a late write error.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Adds the certificates of VELMORA_CA_FILE to the ones the system trusts, so a
// test server's own CA is accepted without switching verification off.
CURLcode AddExtraCa(CURL*, void* ssl_ctx, void* ca_file) {
  // The store still belongs to the SSL context and must not be freed here; loading adds to the
  // roots already in it.
  auto* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr ||
      X509_STORE_load_locations(store, static_cast<const std::string*>(ca_file)->c_str(),
                                nullptr) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// Receives the body either into memory (POST) or into a file opened on the
// first byte (GET to file), and reports progress.
struct Sink {
  CURL* curl = nullptr;
  // Non-null selects the memory destination; otherwise OnBody writes to file_path, which must then
  // be set.
  std::string* memory = nullptr;
  size_t max_memory = 0;
  bool too_large = false;
  const std::filesystem::path* file_path = nullptr;
  std::unique_ptr<std::FILE, FileCloser> file;
  // Non-zero marks a local file failure, which Perform reports ahead of libcurl's own code.
  int file_errno = 0;
  uint64_t received = 0;
  const HttpClient::Progress* progress = nullptr;
  const std::atomic<bool>* abort = nullptr;
};

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, the value of
// kAborted.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* sink = static_cast<const Sink*>(user);
  return sink->abort != nullptr && sink->abort->load() ? 1 : 0;
}

// Whether the announced body fits beside the target (unknown counts as yes).
bool RoomFor(const Sink& sink) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) {
    return true;
  }
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(sink.file_path->parent_path(), ec);
  // A failed query counts as room, leaving the write itself to find out; a body exactly as large
  // as the free space is accepted.
  return ec || static_cast<uintmax_t>(length) <= space.available;
}

// Returning anything but the size of the piece makes libcurl abort, so each refusal records its
// cause in the Sink before it returns 0.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->memory != nullptr) {
    // Comparing with the remaining room cannot wrap, since the stored size never exceeds the cap.
    // With a cap of 1048576 and 1048000 bytes held, 576 are left and a piece of 577 is refused
    // whole.
    if (n > sink->max_memory - sink->memory->size()) {
      sink->too_large = true;
      return 0;  // aborts the transfer
    }
    sink->memory->append(data, n);
  } else {
    if (!sink->file) {
      if (!RoomFor(*sink)) {
        sink->file_errno = ENOSPC;
        return 0;
      }
      // Opening truncates an existing target, so it waits until a first piece has arrived and the
      // space check has passed.
      sink->file.reset(std::fopen(sink->file_path->c_str(), "wb"));
      if (!sink->file) {
        sink->file_errno = errno;
        return 0;  // aborts the transfer
      }
    }
    if (std::fwrite(data, 1, n, sink->file.get()) != n) {
      sink->file_errno = errno != 0 ? errno : EIO;
      return 0;
    }
  }
  sink->received += n;
  if (sink->progress != nullptr && *sink->progress) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      (*sink->progress)(static_cast<double>(sink->received) * 100.0 / static_cast<double>(length));
    }
  }
  return n;
}

HttpResult Perform(std::string_view url, const std::string* post_body, const HttpHeaders& headers,
                   Sink& sink, const HttpClient::AnswerLimits* limits = nullptr) {
  HttpResult result;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = CURLE_FAILED_INIT;
    return result;
  }
  CURL* c = curl.get();
  sink.curl = c;
  const std::string url_text(url);
  // AddExtraCa receives this string's address during the transfer, so it must live until
  // curl_easy_perform returns.
  const std::string ca_file = platform::Setting("VELMORA_CA_FILE");

  curl_easy_setopt(c, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, HttpClient::kUserAgent);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, HttpClient::kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, HttpClient::kStallTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The limit on redirects keeps a server from sending the client on to another scheme, such as
  // file.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddExtraCa);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &ca_file);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (limits != nullptr) {
    // An announced length over the cap is refused before the body comes;
    // an unannounced one is counted as it arrives (OnBody).
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits->max_body));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits->deadline.count()));
  }
  if (sink.abort != nullptr) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    // libcurl calls the progress callback only with this switched off, and without the callback
    // the abort flag would go unread.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's way to send a header without a value; "Name:" would drop it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
      result.error = CURLE_OUT_OF_MEMORY;
      return result;
    }
    // The grown list normally has the same head as the old one, so ownership is let go first; a
    // plain reset would free the nodes just extended. On a failed append the old list is still
    // owned and gets freed.
    list.release();
    list.reset(grown);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  if (post_body != nullptr) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the caller's string must outlive the
    // transfer. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int32_t>(status);
  // The Sink's notes are tested before libcurl's code, which would otherwise hide a full disk or
  // an oversized answer behind a general write error and mark it as a network error.
  if (sink.file_errno != 0) {
    result.error = static_cast<uint32_t>(sink.file_errno);
    result.disk_full = sink.file_errno == ENOSPC;
  } else if (sink.too_large) {
    result.error = HttpClient::kAnswerTooLarge;
  } else if (code != CURLE_OK) {
    result.error = static_cast<uint32_t>(code);
    result.network_error = true;
  }
  // A download that wrote nothing has not produced the file it promised,
  // whatever the status said.
  if (sink.file_path != nullptr && !sink.file && result.error == 0) result.error = HttpClient::kNothingReceived;
  // Writes are buffered, so a full disk may show only here or at the close below, after the
  // transfer itself succeeded.
  if (sink.file && std::fflush(sink.file.get()) != 0 && result.error == 0) {
    result.error = static_cast<uint32_t>(errno != 0 ? errno : EIO);
    result.disk_full = errno == ENOSPC;
  }
  // Releasing the pointer first keeps FileCloser from closing the file a second time.
  if (sink.file && std::fclose(sink.file.release()) != 0 && result.error == 0) {
    result.error = static_cast<uint32_t>(errno != 0 ? errno : EIO);
    result.disk_full = errno == ENOSPC;
  }
  // An HTTP error status does not clear ok; a caller has to look at status as well.
  result.ok = result.error == 0;
  return result;
}

}  // namespace

const uint32_t HttpClient::kNothingReceived = CURLE_GOT_NOTHING;
const uint32_t HttpClient::kAborted = CURLE_ABORTED_BY_CALLBACK;
// The same code libcurl uses for an announced length over the cap, so both ways of exceeding it
// give one error.
const uint32_t HttpClient::kAnswerTooLarge = CURLE_FILESIZE_EXCEEDED;
const uint32_t HttpClient::kTimedOut = CURLE_OPERATION_TIMEDOUT;

HttpResult HttpClient::Post(std::string_view url, std::string_view body, const HttpHeaders& headers,
                            const AnswerLimits& limits) {
  const std::string body_text(body);
  std::string received;
  Sink sink;
  sink.memory = &received;
  sink.max_memory = limits.max_body;
  HttpResult result = Perform(url, &body_text, headers, sink, &limits);
  // The body is kept as the bytes the server sent: the services answer in
  // UTF-8, and there is no ANSI code page here to convert other text from.
  result.body = std::move(received);
  return result;
}

HttpResult HttpClient::GetToFile(std::string_view url, const std::filesystem::path& target,
                                 const Progress& progress, const std::atomic<bool>* abort) {
  Sink sink;
  sink.file_path = &target;
  sink.progress = &progress;
  sink.abort = abort;
  // Without limits there is no overall deadline: a long download may run on as long as bytes keep
  // coming.
  return Perform(url, nullptr, {}, sink);
}

}  // namespace velmora::engine

/*
 * Runs one blocking HTTP or HTTPS request through WinHTTP. Post and GetToFile each describe the
 * destination in a Sink and call Perform, which opens the handles, sends, checks the certificate,
 * writes the body, reads the headers and then passes the answer to Store piece by piece. A POST
 * also carries a Deadline, armed again before each sending or receiving step, since its time left
 * shrinks as the request goes on. Failures come back as Windows error codes in HttpResult, with
 * the HTTP status kept once the headers have been read.
 */
#include "engine/http/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/http/certificate_check_win.h"
#include "engine/http/user_proxy_win.h"
#include "platform/file_system.h"
#include "platform/long_path.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace velmora::engine {
namespace {

// HINTERNET is a plain void pointer, so a unique_ptr to void can own it; the closer is not run for
// a null handle.
struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// The unique_ptr takes only null as empty, so INVALID_HANDLE_VALUE has to be filtered out before a
// handle is stored, as Store does.
struct FileCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using File = std::unique_ptr<void, FileCloser>;

constexpr int kResolveTimeoutMs = 0;  // none
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 30000;
constexpr size_t kFirstBufferSize = 10240;

// For example, 12002 (WinHTTP's time-out) sets network_error, while 112 (disk full) does not. The
// status stays 0 when the failure came before the headers were read.
HttpResult Failed(DWORD error, int32_t status = 0) {
  HttpResult r;
  r.error = error;
  r.status = status;
  // WinHTTP's own codes (12001-12199), the sockets' (10000-11999) and the
  // client's deadline: the connection failed, not the file.
  r.network_error = (error >= 10000 && error < 12200) || error == HttpClient::kTimedOut;
  return r;
}

// The disk codes lie below 10000, so network_error stays false and the caller can tell a full
// drive from a lost connection.
HttpResult DiskFull(DWORD error, int32_t status) {
  HttpResult r = Failed(error, status);
  r.disk_full = true;
  return r;
}

std::optional<std::wstring> QueryHeader(HINTERNET request, DWORD what) {
  DWORD size = 0;
  // The first call has no buffer and is meant to fail: it only reports the size needed, in bytes.
  // Any other error, such as a missing header, gives nullopt.
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // On success the size no longer counts the terminating null, so this trims it from the string.
  text.resize(size / sizeof(wchar_t));
  return text;
}

// "charset=" followed by letters, digits, "-" and "_"; "utf-8" when absent.
std::wstring CharsetOf(const std::optional<std::wstring>& content_type) {
  if (!content_type) return L"utf-8";
  std::wstring lower = *content_type;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  const size_t at = lower.find(L"charset=");
  if (at == std::wstring::npos) return L"utf-8";
  // 8 is the length of "charset=". From "application/json; charset=UTF-8" the scan takes "utf-8"
  // and stops at the end of the text or at the first other character, such as ";".
  size_t end = at + 8;
  while (end < lower.size() && (std::iswalnum(lower[end]) || lower[end] == L'-' || lower[end] == L'_')) ++end;
  return lower.substr(at + 8, end - at - 8);
}

// The body as UTF-8: kept when it is UTF-8 and says so, else read in the
// system's ANSI code page.
std::string BodyText(const std::string& bytes, const std::wstring& charset) {
  // MultiByteToWideChar rejects a length of 0, so an empty body returns early.
  if (bytes.empty()) return bytes;
  const int n = static_cast<int>(bytes.size());
  // Bytes that claim UTF-8 but are not valid make the strict conversion return 0, and fall through
  // to the ANSI code page.
  if (charset.rfind(L"utf-8", 0) == 0 &&
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0) > 0) {
    return bytes;
  }
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, wide.data(), wide_size);
  return platform::WideToUtf8(wide);
}

// The user's own proxy settings (automatic detection, a configuration
// script, or a fixed proxy with its bypass list) set on the request; false
// when there are none.
bool UseUserProxy(HINTERNET session, HINTERNET request, const std::wstring& url) {
  const std::optional<UserProxyConfig> config = ReadUserProxyConfig();
  if (!config) return false;
  WINHTTP_PROXY_INFO info{};
  std::wstring proxy = config->proxy;
  std::wstring bypass = config->bypass;
  // Automatic settings come first: the fixed proxy and bypass list read above are replaced by the
  // answer for this URL, and a failed lookup does not fall back to them.
  if (config->automatic()) {
    const std::optional<AutoProxy> answer = AskAutoProxy(session, url, *config);
    if (!answer) return false;
    info.dwAccessType = answer->access_type;
    proxy = answer->proxy;
    bypass = answer->bypass;
  } else {
    if (proxy.empty()) return false;
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  }
  // WINHTTP_PROXY_INFO only points at the text, so both local strings must live until
  // WinHttpSetOption returns.
  info.lpszProxy = proxy.empty() ? nullptr : proxy.data();
  info.lpszProxyBypass = bypass.empty() ? nullptr : bypass.data();
  return WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info) != FALSE;
}

// The whole request's deadline for a POST: every blocking step waits at most
// what is left of it (and never longer than its own time-out).
class Deadline {
 public:
  explicit Deadline(const HttpClient::AnswerLimits* limits)
      : limited_(limits != nullptr),
        end_(std::chrono::steady_clock::now() + (limits != nullptr ? limits->deadline : std::chrono::milliseconds(0))) {}

  // Sets the handle's time-outs for the next step; false once the deadline
  // has passed.
  bool Arm(HINTERNET handle) {
    // Without limits the time-outs already set on the session stay in force, so such a request has
    // no bound on its total time.
    if (!limited_) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    // Zero must not reach WinHttpSetTimeouts, which takes it as no time-out at all.
    if (left.count() <= 0) return false;
    const int ms = static_cast<int>(std::min<long long>(left.count(), INT32_MAX));
    // With 40000 ms left, sending and receiving keep their 30000 and cut_ is false; with 1500 ms
    // left both get 1500 and cut_ is true, so a time-out then counts as the deadline's.
    WinHttpSetTimeouts(handle, ms, std::min<int>(ms, HttpClient::kConnectTimeoutMs), std::min(ms, kSendTimeoutMs),
                       std::min(ms, kReceiveTimeoutMs));
    cut_ = ms < kReceiveTimeoutMs;
    return true;
  }

  // A step that failed once the deadline has passed, or timed out while its
  // time-out was cut short by the deadline, failed for the deadline (the
  // code it reports may be the socket's own, WSAETIMEDOUT under Wine).
  DWORD Cause(DWORD error) const {
    if (!limited_) return error;
    const bool timed_out = error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
    return std::chrono::steady_clock::now() >= end_ || (cut_ && timed_out) ? HttpClient::kTimedOut : error;
  }

 private:
  bool limited_;
  std::chrono::steady_clock::time_point end_;
  // Describes the latest Arm, so Cause must be asked before the next step is armed.
  bool cut_ = false;
};

// Where the body goes: memory (POST) or a file opened on the first byte.
struct Sink {
  // Exactly one of memory and file_path is set, and it selects the branch in Store. The pointers
  // are borrowed from the caller and must outlive the request; only the file handle is owned.
  std::string* memory = nullptr;
  size_t max_memory = 0;
  const std::filesystem::path* file_path = nullptr;
  File file;
  const HttpClient::Progress* progress = nullptr;
  const std::atomic<bool>* abort = nullptr;
};

// Returns 0 or the Windows error code that ends the request.
DWORD Store(Sink& sink, const char* data, DWORD size) {
  if (sink.memory != nullptr) {
    // The stored size never passes max_memory, because this test precedes each append, so the
    // subtraction cannot wrap. With a cap of 65536 and 65536 bytes stored, one more byte is
    // refused.
    if (size > sink.max_memory - sink.memory->size()) return HttpClient::kAnswerTooLarge;
    // Grows by doubling from 10 KiB, as the body is read in pieces.
    if (sink.memory->capacity() < kFirstBufferSize) sink.memory->reserve(kFirstBufferSize);
    while (sink.memory->capacity() < sink.memory->size() + size) sink.memory->reserve(sink.memory->capacity() * 2);
    sink.memory->append(data, size);
    return 0;
  }
  // Opening late means a request that fails before its first body byte neither creates the target
  // nor truncates one already there.
  if (!sink.file) {
    HANDLE h = CreateFileW(platform::FileApiPath(*sink.file_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    sink.file.reset(h);
  }
  DWORD written = 0;
  if (!WriteFile(sink.file.get(), data, size, &written, nullptr)) return GetLastError();
  return written == size ? 0 : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

HttpResult Perform(const wchar_t* verb, std::string_view url, const std::string* body,
                   const HttpHeaders& headers, Sink& sink, const HttpClient::AnswerLimits* limits = nullptr) {
  // The clock starts here, so a proxy lookup and a second send use up the same allowance as the
  // first attempt.
  Deadline deadline(limits);
  const std::wstring wide_url = platform::Utf8ToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl for pointers into wide_url instead of
  // copies. The parts are not null-terminated, so they are used with their lengths, and wide_url
  // must stay alive and unchanged.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return Failed(GetLastError());
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra info is what follows the path, such as "?a=1".
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  CertificateCheck check;
  const std::string ca_file = platform::Setting("VELMORA_CA_FILE");
  if (secure && !ca_file.empty()) {
    // An extra CA that fails to load ends the request before any connection is made.
    if (const DWORD e = check.LoadExtraCa(std::filesystem::path(platform::Utf8ToWide(ca_file))); e != 0) {
      return Failed(e);
    }
  }

  const std::wstring agent = platform::Utf8ToWide(HttpClient::kUserAgent);
  // The three handles close in reverse order of declaration: request, connection, session.
  Internet session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failed(GetLastError());
  if (!WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, HttpClient::kConnectTimeoutMs, kSendTimeoutMs,
                          kReceiveTimeoutMs)) {
    return Failed(GetLastError());
  }
  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return Failed(GetLastError());
  Internet request(WinHttpOpenRequest(connection.get(), verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return Failed(GetLastError());
  if (secure && check.HasExtraCa()) {
    // The extra root is judged below, once the server has shown its chain.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
      return Failed(GetLastError());
    }
  }
  for (const auto& [name, value] : headers) {
    // An empty value gives "Content-Type:" with no space after the colon; otherwise the line reads
    // "Content-Length: 7".
    const std::wstring line = platform::Utf8ToWide(name + ":" + (value.empty() ? "" : " " + value));
    if (!WinHttpAddRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) {
      return Failed(GetLastError());
    }
  }

  // The body goes out only after the server's certificate has passed.
  const DWORD body_size = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
  // Sends the headers only, announcing body_size as the length to follow. An expired deadline is
  // put into the last error so that callers read both kinds of failure the same way.
  auto send = [&] {
    if (!deadline.Arm(request.get())) {
      SetLastError(HttpClient::kTimedOut);
      return false;
    }
    return WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              body_size, 0) != FALSE;
  };
  if (!send()) {
    // The error is saved first because the proxy calls may overwrite it. If no user proxy can be
    // set, this first error is the one reported. The retry cannot send the body twice, as none of
    // it has gone out yet.
    const DWORD first = deadline.Cause(GetLastError());
    if (first == HttpClient::kTimedOut || !UseUserProxy(session.get(), request.get(), wide_url)) return Failed(first);
    if (!send()) return Failed(deadline.Cause(GetLastError()));
  }
  if (secure) {
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size);
    const DWORD refused = check.Verify(server, host);
    // The query hands over a reference to the certificate, which is released before either outcome
    // of the check.
    if (server != nullptr) CertFreeCertificateContext(server);
    if (refused != 0) return Failed(refused);
  }
  // A write may take fewer bytes than offered, so the loop goes on from what was accepted. A GET
  // has a body_size of 0 and skips it.
  for (DWORD sent = 0; sent < body_size;) {
    DWORD n = 0;
    if (!deadline.Arm(request.get())) return Failed(HttpClient::kTimedOut);
    if (!WinHttpWriteData(request.get(), body->data() + sent, body_size - sent, &n)) {
      return Failed(deadline.Cause(GetLastError()));
    }
    sent += n;
  }
  if (!deadline.Arm(request.get())) return Failed(HttpClient::kTimedOut);
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return Failed(deadline.Cause(GetLastError()));

  HttpResult result;
  if (const auto status = QueryHeader(request.get(), WINHTTP_QUERY_STATUS_CODE)) {
    result.status = static_cast<int32_t>(std::wcstol(status->c_str(), nullptr, 10));
  }
  const std::wstring charset = CharsetOf(QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_TYPE));
  // 0 stands for a length that was not announced: the early size checks and the progress reports
  // are then skipped, and Store alone enforces the cap.
  uint64_t length = 0;
  if (const auto text = QueryHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
    length = std::wcstoull(text->c_str(), nullptr, 10);
  }
  // An announced length over the cap is refused before the body comes.
  if (sink.memory != nullptr && length > sink.max_memory) return Failed(HttpClient::kAnswerTooLarge, result.status);
  // So is a download that cannot fit on its drive.
  if (sink.file_path != nullptr && length > 0) {
    std::error_code ec;
    const auto space = platform::VolumeSpace(sink.file_path->parent_path(), ec);
    // If the free space cannot be read, the download goes ahead and a full drive shows up as a
    // write error instead.
    if (space && length > space->available) return DiskFull(ERROR_DISK_FULL, result.status);
  }

  std::vector<char> piece(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    // The flag is looked at once per piece, so an abort takes effect after the read in progress.
    // What was written so far stays on disk.
    if (sink.abort != nullptr && sink.abort->load()) return Failed(HttpClient::kAborted, result.status);
    if (!deadline.Arm(request.get())) return Failed(HttpClient::kTimedOut, result.status);
    // Only what has arrived is read: a read for more may wait to fill its
    // buffer from a server that trickles, past any deadline.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) {
      return Failed(deadline.Cause(GetLastError()), result.status);
    }
    // Zero bytes available marks the end of the answer, not a pause: the query waits until data
    // arrives.
    if (available == 0) break;
    DWORD n = 0;
    if (!WinHttpReadData(request.get(), piece.data(), std::min(available, static_cast<DWORD>(piece.size())), &n)) {
      return Failed(deadline.Cause(GetLastError()), result.status);
    }
    if (n == 0) break;
    if (const DWORD e = Store(sink, piece.data(), n); e != 0) {
      return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL ? DiskFull(e, result.status) : Failed(e, result.status);
    }
    total += n;
    // With 65536 of 262144 bytes stored the callback gets 25.0.
    if (sink.progress != nullptr && *sink.progress && length > 0) {
      (*sink.progress)(static_cast<double>(total) * 100.0 / static_cast<double>(length));
    }
  }
  // Converted only when complete, since a multi-byte character can be split between two pieces.
  // The cap applies to the bytes received, not to the converted text.
  if (sink.memory != nullptr) *sink.memory = BodyText(*sink.memory, charset);
  if (sink.file_path != nullptr) {
    // A download that wrote nothing has not produced the file it promised,
    // whatever the status said.
    if (!sink.file) return Failed(HttpClient::kNothingReceived, result.status);
    // Closed by hand to catch an error the deleter would drop; release() keeps the deleter from
    // closing the handle a second time.
    if (!CloseHandle(sink.file.release())) return Failed(GetLastError(), result.status);
  }
  // Reached with any HTTP status, so a 404 or 500 that was read completely is also ok; callers
  // must look at the status themselves.
  result.ok = true;
  return result;
}

}  // namespace

const uint32_t HttpClient::kNothingReceived = ERROR_HANDLE_EOF;
const uint32_t HttpClient::kAborted = ERROR_OPERATION_ABORTED;
const uint32_t HttpClient::kAnswerTooLarge = ERROR_FILE_TOO_LARGE;
// The same code as WinHTTP's own time-out, so a caller cannot tell a single slow step from the
// spent deadline.
const uint32_t HttpClient::kTimedOut = ERROR_WINHTTP_TIMEOUT;

HttpResult HttpClient::Post(std::string_view url, std::string_view body, const HttpHeaders& headers,
                            const AnswerLimits& limits) {
  const std::string body_text(body);
  std::string received;
  Sink sink;
  sink.memory = &received;
  sink.max_memory = limits.max_body;
  HttpResult result = Perform(L"POST", url, &body_text, headers, sink, &limits);
  // Moved even after a failure, so a failed result may hold the unconverted part of the body read
  // so far.
  result.body = std::move(received);
  return result;
}

// Passes no limits, so only the step time-outs and the abort flag can end a slow download. The
// sink closes an unfinished file when it goes out of scope but does not delete it.
HttpResult HttpClient::GetToFile(std::string_view url, const std::filesystem::path& target,
                                 const Progress& progress, const std::atomic<bool>* abort) {
  Sink sink;
  sink.file_path = &target;
  sink.progress = &progress;
  sink.abort = abort;
  return Perform(L"GET", url, nullptr, {}, sink);
}

}  // namespace velmora::engine

#pragma once
// The installer's own small HTTP client: the manifest POST and the fallback
// download. User agent "velmora_install"; connect time-out 60 s; send and
// receive time-outs 30 s; certificates always verified, with the CA file
// named by the VELMORA_CA_FILE setting trusted besides the system's.
// Linux: libcurl, a transfer that moves no byte for 30 s ends; proxies from
// the standard environment variables.
// Windows: WinHTTP with the system's default proxy, and the user's proxy
// settings when the first send fails.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::engine {

struct HttpResult {
  bool ok = false;      // sent and answered (for a download: the file written too)
  int32_t status = 0;   // HTTP status, 0 when none
  // The system's code of the failing step, 0 when none. Linux: libcurl's code,
  // or errno of a file write. Windows: GetLastError's (WinHTTP's ERROR_WINHTTP_*
  // for the transfer).
  uint32_t error = 0;
  std::string body;     // response body (UTF-8); empty for downloads
  // A download whose body did not fit on the target's drive (`error` is then
  // the system's disk-full code): one announced larger than the free space is
  // refused before a byte is written.
  bool disk_full = false;
  // The failure came from the connection (no answer, refused, reset, timed
  // out), not from the file or the answer: a later try may do better.
  bool network_error = false;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What a POST's answer may cost: a body over `max_body` bytes fails with
// kAnswerTooLarge (the status kept), and the whole request, from the first
// connection to the last byte, fails with kTimedOut once `deadline` has
// passed; a server that trickles its answer cannot keep us waiting longer.
struct HttpAnswerLimits {
  size_t max_body = size_t{1} << 20;
  std::chrono::milliseconds deadline{60000};
};

class HttpClient {
 public:
  using Progress = std::function<void(double percentage)>;

  using AnswerLimits = HttpAnswerLimits;

  // Headers are sent in the given order; an empty value sends the header with
  // no value at all (not dropping it).
  HttpResult Post(std::string_view url, std::string_view body, const HttpHeaders& headers,
                  const AnswerLimits& limits = {});

  // GET into `target` (created or truncated once the first byte arrives; not
  // touched by an empty body, which is a failure with kNothingReceived, nor
  // by a body announced larger than its drive's free space).
  // `progress` gets received x 100 / content length after each piece when the
  // server announced a length. Once `*abort` turns true the transfer ends with
  // kAborted.
  HttpResult GetToFile(std::string_view url, const std::filesystem::path& target,
                       const Progress& progress, const std::atomic<bool>* abort = nullptr);

  static constexpr const char* kUserAgent = "velmora_install";
  static constexpr long kConnectTimeoutMs = 60000;
  static constexpr long kStallTimeoutSeconds = 30;

  // The platform's codes for the outcomes the client makes itself.
  static const uint32_t kNothingReceived;
  static const uint32_t kAborted;
  static const uint32_t kAnswerTooLarge;
  static const uint32_t kTimedOut;
};

}  // namespace velmora::engine

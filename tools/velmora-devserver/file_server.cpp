/*
 * Serves files from a root directory through httplib, with switches that make it misbehave in
 * chosen ways. ParseFileServerFlag fills the options one argument at a time, and
 * RegisterFileRoutes copies them into a ServerState that every route shares. ServeFile settles the
 * headers, the status and the byte range, then leaves the body to a callback that httplib calls
 * for one chunk after another once ServeFile has returned. A second callback logs the transfer
 * when it ends. Handlers run on several threads, so the shared counters are atomic and the table
 * of connections has a mutex.
 */
#include "file_server.h"

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Expects that StartsWith has already matched the flag, since it cuts by length alone.
std::string ValueOf(const std::string& arg, const std::string& flag) {
  return arg.substr(flag.size());
}

// A name inside the root: no absolute path, no "..".
bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  // Compares whole path components, so "a/../b" is refused while "a..b" is an ordinary name.
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

// "bytes=A-B", "bytes=A-", "bytes=-N" against a file of `size` bytes.
bool ParseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last) {
  long long a = -1, b = -1;
  if (std::sscanf(header.c_str(), "bytes=%lld-%lld", &a, &b) == 2) {
  } else if (std::sscanf(header.c_str(), "bytes=%lld-", &a) == 1) {
    b = size - 1;
  } else if (std::sscanf(header.c_str(), "bytes=-%lld", &b) == 1) {
    a = size - b;
    b = size - 1;
  } else {
    return false;
  }
  // A start at or past the end is refused, while an end past the file is clipped: "bytes=90-200"
  // of 100 bytes becomes 90 to 99. On refusal `first` and `last` keep the caller's values.
  if (a < 0 || a >= size || b < a) return false;
  first = a;
  last = std::min<long long>(b, size - 1);
  return true;
}

// "RATE[*K],..." into one entry per connection number.
bool ParseUneven(const std::string& text, std::vector<int64_t>& rates) {
  // "1000*2,0" becomes 1000, 1000, 0. Text that is no number makes stoll throw, which
  // ParseFileServerFlag turns into a refusal.
  rates.clear();
  size_t at = 0;
  while (at <= text.size()) {
    // Without a further comma the item runs to the end of the text, and `at` then lands one past
    // it, which ends the loop. After a trailing comma the item is empty, so stoll throws.
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t star = item.find('*');
    size_t used = 0;
    const long long rate = std::stoll(item.substr(0, star), &used);
    // `used` must cover the whole number part, or "10x" would pass as 10.
    if (rate < 0 || used != item.substr(0, star).size()) return false;
    long long count = 1;
    if (star != std::string::npos) {
      count = std::stoll(item.substr(star + 1), &used);
      if (count < 1 || count > 1000 || used != item.size() - star - 1) return false;
    }
    // Repeats are written out, so RateOf can pick by plain index.
    rates.insert(rates.end(), static_cast<size_t>(count), rate);
    at = comma + 1;
  }
  return !rates.empty();
}

// "START[*K]": the byte a silenced Range begins at, and how many of its
// answers go silent.
bool ParseSilentRange(const std::string& text, int64_t& start, int& times) {
  // "4096*2" gives start 4096 and two silent answers; without a star it is one. The outputs are
  // written only once everything has been accepted.
  const size_t star = text.find('*');
  size_t used = 0;
  const std::string head = text.substr(0, star);
  const long long at = std::stoll(head, &used);
  if (at < 0 || used != head.size()) return false;
  long long count = 1;
  if (star != std::string::npos) {
    const std::string tail = text.substr(star + 1);
    count = std::stoll(tail, &used);
    if (count < 1 || count > 1000 || used != tail.size()) return false;
  }
  start = at;
  times = static_cast<int>(count);
  return true;
}

struct ServerState {
  FileServerOptions options;
  RequestLog* log;
  // Counts responses that were cut off, not chunks, and is compared with drop_times.
  std::atomic<int> drops_done{0};
  std::atomic<int64_t> budget_left{0};
  // GETs so far whose Range began at --silent-range's byte.
  std::atomic<int> silent_range_asks{0};
  // Guards connection_rates, which handlers on different threads look up and extend.
  std::mutex connections_mutex;
  std::map<std::string, int64_t> connection_rates;

  // The rate of the connection `req` came on: -1 when flows are even.
  int64_t RateOf(const httplib::Request& req) {
    // Rates go round in the order in which connections first appear, and a connection keeps its
    // rate for later requests. With two rates the third connection has index 2 % 2 = 0 and gets
    // the first again. The map's size is that running number, so entries must not be removed.
    if (options.uneven.empty()) return -1;
    const std::string key = req.remote_addr + ":" + std::to_string(req.remote_port);
    std::lock_guard lock(connections_mutex);
    auto found = connection_rates.find(key);
    if (found != connection_rates.end()) return found->second;
    const int64_t rate = options.uneven[connection_rates.size() % options.uneven.size()];
    connection_rates.emplace(key, rate);
    return rate;
  }

  // The logged header's value; empty when no header is logged.
  std::string Header(const httplib::Request& req) const {
    return options.log_header.empty() ? std::string() : req.get_header_value(options.log_header);
  }
  void Log(const std::string& method, const std::string& path, const std::string& range,
           int status, int64_t bytes, const std::string& header) {
    // Null says that no header is to be logged, which differs from a logged header that the
    // request left empty.
    log->Write(method, path, range, status, bytes, options.log_header.empty() ? nullptr : &header);
  }
  void Log(const httplib::Request& req, const std::string& range, int status, int64_t bytes) {
    Log(req.method, req.path, range, status, bytes, Header(req));
  }
};

// Validators of the file as it is now: an ETag that changes with the size and
// the modification time (to the nanosecond), and the HTTP date of that time.
struct Validators {
  std::string etag;
  std::string last_modified;
};

Validators ValidatorsOf(const fs::path& file) {
  Validators v;
  struct stat st {};
  // A file that cannot be examined yields two empty validators.
  if (::stat(file.c_str(), &st) != 0) return v;
  char text[96];
  // Hexadecimal seconds, nanoseconds and size in quotes: 16 seconds, 0 nanoseconds and 255 bytes
  // give "10-0-ff".
  std::snprintf(text, sizeof text, "\"%llx-%lx-%llx\"", static_cast<long long>(st.st_mtim.tv_sec),
                static_cast<long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size));
  v.etag = text;
  struct tm tm {};
  // The _r form writes into the local struct; gmtime's shared buffer could be overwritten by
  // another handler's thread.
  gmtime_r(&st.st_mtim.tv_sec, &tm);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  v.last_modified = text;
  return v;
}

void ServeFile(const std::shared_ptr<ServerState>& state, const httplib::Request& req,
               httplib::Response& res, const std::string& name) {
  const FileServerOptions& options = state->options;
  const bool head = req.method == "HEAD";
  const std::string range = req.get_header_value("Range");
  auto log_now = [&](int status) { state->Log(req, range, status, 0); };

  std::error_code ec;
  // The path is only built here. The name check stands first in the condition, so the disk is not
  // consulted for a refused name, and the error code keeps a failed lookup from throwing.
  const fs::path file = fs::path(options.root) / name;
  if (!SafeName(name) || !fs::is_regular_file(file, ec)) {
    res.status = 404;
    log_now(404);
    return;
  }
  const int64_t size = static_cast<int64_t>(fs::file_size(file, ec));
  if (options.send_accept_ranges) res.set_header("Accept-Ranges", options.accept_ranges);
  if (!options.content_md5.empty()) res.set_header("Content-MD5", options.content_md5);
  // The delay comes first: a file changed meanwhile is answered as it is now.
  if (!head && options.get_delay_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.get_delay_ms));
  }
  const Validators validators = ValidatorsOf(file);
  if (options.etag) res.set_header("ETag", validators.etag);
  if (options.weak_etag) res.set_header("ETag", "W/" + validators.etag);
  if (options.last_modified) res.set_header("Last-Modified", validators.last_modified);
  // A Range under an If-Range that no longer matches gets the whole file.
  bool range_allowed = true;
  const std::string if_range = req.get_header_value("If-Range");
  // A weak ETag matches no If-Range.
  if (!if_range.empty() && (options.etag || options.weak_etag || options.last_modified)) {
    // With no validator switched on this test is skipped and the Range still counts. With the weak
    // ETag alone both halves are false, so any If-Range leads to the whole file.
    range_allowed = (options.etag && if_range == validators.etag) ||
                    (options.last_modified && if_range == validators.last_modified);
  }

  if (head) {
    // Waits before the refusal below, so a 405 comes late as well.
    if (options.probe_delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.probe_delay_ms));
    }
    if (options.refuse_head) {
      res.status = 405;
      log_now(405);
      return;
    }
  }

  // Decided ahead of the range handling, so even a GET with a Range gets a 200 without a body.
  if (!head && options.empty_get) {
    res.status = 200;
    res.set_content("", "application/octet-stream");
    log_now(200);
    return;
  }
  if (!head && options.endless_get) {
    // Shared by the two callbacks, which run after this function has returned: one adds to it, the
    // other logs it.
    auto sent = std::make_shared<int64_t>(0);
    res.status = 200;
    // The provider never marks the body as done, so it ends only when a write fails, typically
    // because the client left.
    res.set_chunked_content_provider(
        "application/octet-stream",
        [sent](size_t, httplib::DataSink& sink) {
          const std::string chunk(65536, 'e');
          if (!sink.write(chunk.data(), chunk.size())) return false;
          *sent += static_cast<int64_t>(chunk.size());
          return true;
        },
        [state, sent, method = req.method, path = req.path, header = state->Header(req),
         range](bool) { state->Log(method, path, range, 200, *sent, header); });
    return;
  }

  // Both ends are inclusive. For an empty file `last` is -1, which the length below turns into 0.
  int64_t first = 0, last = size - 1;
  int status = 200;
  // An empty file has no byte that a range could name, so it is answered with 200 and not with
  // 416.
  if (!range.empty() && !options.ignore_range && range_allowed && size > 0) {
    if (!ParseRange(range, size, first, last)) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      log_now(416);
      return;
    }
    status = 206;
  } else if (range.empty() && !head && options.partial_without_range && size > 1) {
    // The second half, 50 to 99 of 100 bytes. The file must have at least two bytes, or this would
    // be the whole of it.
    first = size / 2;
    status = 206;
  }
  // Overrides whatever a Range on the HEAD led to. A forced 206 goes back to the full file, so 100
  // bytes are announced as 0-99.
  if (head && options.probe_status != 0) {
    status = options.probe_status;
    if (status == 206) {
      first = 0;
      last = size - 1;
    }
  }
  if (status == 206) {
    // Only the total after the slash is replaced; the range and the bytes sent stay true to the
    // file.
    const int64_t total = options.range_total >= 0 ? options.range_total : size;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                        std::to_string(last) + "/" + std::to_string(total));
  }
  res.status = status;
  if (!head) {
    for (const std::string& coding : options.content_encodings) res.set_header("Content-Encoding", coding);
  }
  int64_t length = size == 0 ? 0 : last - first + 1;
  // Applies to HEAD alone, so the probe can announce another length than the GET delivers.
  if (head && options.head_length >= 0) length = options.head_length;
  if (head || length == 0) {
    // Announce the length without sending a body.
    if (length == 0 && !options.no_length) {
      res.set_content("", "application/octet-stream");
    } else if (options.no_length) {
      // A chunked answer carries no Content-Length, and this one finishes at once without a byte.
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         sink.done();
                                         return true;
                                       });
    } else {
      // Reached only for HEAD, where the library sends no body: the provider is there to carry the
      // length into the header.
      res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    }
    log_now(status);
    return;
  }

  // State of one response, held by shared_ptr because the callbacks use it after ServeFile
  // returns. `sent` counts bytes of the file that were written, and `drop` remembers that this
  // response already took one of the allowed drops.
  struct Transfer {
    std::ifstream in;
    int64_t sent = 0;
    bool drop = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  };
  auto transfer = std::make_shared<Transfer>();
  transfer->in.open(file, std::ios::binary);
  transfer->in.seekg(first);
  // -1 means that flows are even and the common throttle applies. A rate of 0 is a real value here
  // and stands for a stalled flow.
  const int64_t flow_rate = state->RateOf(req);
  const int64_t throttle = flow_rate >= 0 ? flow_rate : options.throttle;
  // Which answer goes silent depends on what was asked, not on which
  // connection it came on, so a test knows the silent range beforehand.
  int silent_ask = -1;
  if (status == 206 && options.silent_start >= 0 && first == options.silent_start) {
    // Each matching answer gets its own number, starting at 0. With two silent times, answers 0
    // and 1 stay silent and number 2 gets its bytes.
    const int ask = state->silent_range_asks++;
    if (ask < options.silent_times) silent_ask = ask;
  }
  // Sends one chunk per call, and false makes the library give up the connection. The limits below
  // apply in turn and each can only make the chunk smaller: 64 KiB, throttle, shared budget, drop
  // point.
  auto send = [state, transfer, first, length, throttle, status, silent_ask](
                  size_t offset, httplib::DataSink& sink) -> bool {
    const FileServerOptions& o = state->options;
    if (offset >= static_cast<size_t>(length)) return true;
    if (silent_ask >= 0) {
      // Headers are out; no body byte follows until the range is asked
      // again (the client gave this answer up), or a minute has passed.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // This answer's own request already raised the counter to silent_ask + 1, so the wait ends
      // when another request goes beyond that. Answer 0 waits while the count is 1 and gives up at
      // 2.
      while (state->silent_range_asks.load() <= silent_ask + 1 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    }
    // Zero stalls only under uneven rates; as the common throttle it means no limit.
    if (!o.uneven.empty() && throttle == 0) {
      // A stalled flow.
      std::this_thread::sleep_for(std::chrono::seconds(10));
      return false;
    }
    int64_t chunk = std::min<int64_t>(65536, length - static_cast<int64_t>(offset));
    // About a twentieth of a second's worth, so 100000 B/s goes out as chunks of 5000. The minimum
    // of 1 keeps rates below 20 moving.
    if (throttle > 0) chunk = std::min<int64_t>(chunk, std::max<int64_t>(1, throttle / 20));
    if (o.byte_budget >= 0) {
      // Shared by every answer: once spent, nothing more comes from anywhere,
      // so a download can be cut off at a chosen point of the whole.
      int64_t left = state->budget_left.load();
      // Reserves bytes before sending them. When another thread gets in between, the exchange
      // fails, `left` is reloaded and the share is worked out again, so parallel answers cannot
      // take more than the budget holds.
      while (left > 0 && !state->budget_left.compare_exchange_weak(left, left - std::min(chunk, left))) {
      }
      if (left <= 0) {
        // Holds the connection open in silence before closing it, so the client meets a stall
        // first and not an immediate end.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        return false;
      }
      // `left` still holds the value from before the subtraction, so this is exactly the amount
      // that was reserved.
      chunk = std::min(chunk, left);
    }
    if (o.drop_after >= 0 && transfer->sent + chunk >= o.drop_after) {
      // A response that has taken a drop comes through here again on its next call without taking
      // a second one.
      if (transfer->drop || state->drops_done.load() < o.drop_times) {
        if (!transfer->drop) {
          transfer->drop = true;
          ++state->drops_done;
        }
        // With a drop after 1000 bytes, the first call is cut to 1000. The next call finds 0 left
        // and ends the response.
        chunk = o.drop_after - transfer->sent;
        if (chunk <= 0) return false;  // closes the connection mid-body
      }
    }
    std::vector<char> buffer(static_cast<size_t>(chunk));
    // Positions by the offset of this call, counted from the start of the range and not of the
    // file.
    transfer->in.seekg(first + static_cast<int64_t>(offset));
    transfer->in.read(buffer.data(), chunk);
    // A short read, as when the file shrank during the transfer, ends the response rather than
    // sending padding.
    if (transfer->in.gcount() != chunk) return false;
    // The surplus goes behind the last chunk of a 206 only, and is not added to `sent`.
    if (offset + static_cast<size_t>(chunk) >= static_cast<size_t>(length) && status == 206) {
      buffer.insert(buffer.end(), static_cast<size_t>(o.range_overrun), 'o');
    }
    if (o.flip_bytes) {
      // Inverts every bit, the surplus included, so the content is wrong while the length stays as
      // it was.
      for (char& c : buffer) c = static_cast<char>(~c);
    }
    if (!sink.write(buffer.data(), buffer.size())) return false;
    // Counted after the write has succeeded, so the log leaves out a chunk that failed.
    transfer->sent += chunk;
    // At 100000 B/s, 50000 bytes are held until half a second after the start; a flow that fell
    // behind doesn't sleep.
    if (throttle > 0 && !o.uneven.empty()) {
      // A flow's rate is paced against the response's start, so time spent
      // in writes counts.
      std::this_thread::sleep_until(transfer->start +
                                    std::chrono::microseconds(transfer->sent * 1000000 / throttle));
    } else if (throttle > 0) {
      // Sleeps for the chunk alone, 50 ms for 5000 bytes at 100000 B/s. Time spent writing comes
      // on top, so the real rate stays somewhat below the set one.
      std::this_thread::sleep_for(std::chrono::microseconds(chunk * 1000000 / throttle));
    }
    return true;
  };
  // Runs when the response is over, complete or cut off, and logs what was really sent. The
  // request's fields are copied because this outlives the handler call.
  auto release = [state, transfer, method = req.method, path = req.path,
                  header = state->Header(req), range, status](bool) {
    state->Log(method, path, range, status, transfer->sent, header);
  };
  if (options.no_length) {
    // The offset is taken from `sent` and not from the library, whose count would include surplus
    // bytes. Without a length the end has to be signalled by sink.done().
    res.set_chunked_content_provider(
        "application/octet-stream",
        [send, transfer, length](size_t, httplib::DataSink& sink) {
          if (transfer->sent >= length) {
            sink.done();
            return true;
          }
          return send(static_cast<size_t>(transfer->sent), sink);
        },
        release);
  } else {
    res.set_content_provider(
        static_cast<size_t>(length), "application/octet-stream",
        [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); },
        release);
  }
}

}  // namespace

// Returns false for an unknown flag and for a number that cannot be read, since the conversions
// throw. Prefixes include the "=", which keeps --redirect-length apart from --redirect-length=N.
bool ParseFileServerFlag(const std::string& arg, FileServerOptions& o) {
  try {
    if (StartsWith(arg, "--root=")) o.root = ValueOf(arg, "--root=");
    else if (arg == "--ignore-range") o.ignore_range = true;
    else if (arg == "--no-accept-ranges") o.send_accept_ranges = false;
    else if (StartsWith(arg, "--accept-ranges=")) o.accept_ranges = ValueOf(arg, "--accept-ranges=");
    else if (arg == "--no-length") o.no_length = true;
    else if (arg == "--redirect-length") o.redirect_length = true;
    else if (StartsWith(arg, "--redirect-length=")) {
      // Giving a size also switches the redirect body on.
      o.redirect_length = true;
      o.redirect_body = std::stoll(ValueOf(arg, "--redirect-length="));
    }
    else if (StartsWith(arg, "--probe-status=")) o.probe_status = std::stoi(ValueOf(arg, "--probe-status="));
    else if (arg == "--refuse-head") o.refuse_head = true;
    else if (StartsWith(arg, "--probe-delay-ms=")) o.probe_delay_ms = std::stoi(ValueOf(arg, "--probe-delay-ms="));
    else if (StartsWith(arg, "--drop-after=")) o.drop_after = std::stoll(ValueOf(arg, "--drop-after="));
    else if (StartsWith(arg, "--drop-times=")) o.drop_times = std::stoi(ValueOf(arg, "--drop-times="));
    else if (StartsWith(arg, "--throttle=")) o.throttle = std::stoll(ValueOf(arg, "--throttle="));
    else if (StartsWith(arg, "--byte-budget=")) o.byte_budget = std::stoll(ValueOf(arg, "--byte-budget="));
    else if (StartsWith(arg, "--uneven=")) return ParseUneven(ValueOf(arg, "--uneven="), o.uneven);
    else if (StartsWith(arg, "--silent-range=")) {
      return ParseSilentRange(ValueOf(arg, "--silent-range="), o.silent_start, o.silent_times);
    }
    else if (arg == "--flip-bytes") o.flip_bytes = true;
    else if (arg == "--empty-get") o.empty_get = true;
    else if (StartsWith(arg, "--content-md5=")) o.content_md5 = ValueOf(arg, "--content-md5=");
    else if (arg == "--length-no-space") o.length_no_space = true;
    else if (StartsWith(arg, "--head-length=")) o.head_length = std::stoll(ValueOf(arg, "--head-length="));
    else if (arg == "--etag") o.etag = true;
    else if (arg == "--weak-etag") o.weak_etag = true;
    else if (StartsWith(arg, "--range-total=")) o.range_total = std::stoll(ValueOf(arg, "--range-total="));
    else if (arg == "--partial-without-range") o.partial_without_range = true;
    else if (arg == "--endless-get") o.endless_get = true;
    else if (StartsWith(arg, "--content-encoding=")) o.content_encodings.push_back(ValueOf(arg, "--content-encoding="));
    else if (StartsWith(arg, "--range-overrun=")) o.range_overrun = std::stoll(ValueOf(arg, "--range-overrun="));
    else if (arg == "--close-delimited") o.close_delimited = true;
    else if (arg == "--last-modified") o.last_modified = true;
    else if (StartsWith(arg, "--get-delay-ms=")) o.get_delay_ms = std::stoi(ValueOf(arg, "--get-delay-ms="));
    else if (StartsWith(arg, "--redirect-to=")) o.redirect_to = ValueOf(arg, "--redirect-to=");
    else if (StartsWith(arg, "--log-header=")) o.log_header = ValueOf(arg, "--log-header=");
    else return false;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void RegisterFileRoutes(httplib::Server& server, const FileServerOptions& options,
                        RequestLog& log) {
  // Each route's closure holds a reference, so the state lives as long as the routes do. The log
  // is kept as a plain pointer and must outlive the server.
  auto state = std::make_shared<ServerState>();
  state->options = options;
  state->budget_left = options.byte_budget;
  state->log = &log;

  auto redirect = [state](const httplib::Request& req, httplib::Response& res) {
    // The route's pattern lets only digits through to stoi. /redirect/2/a leads to /redirect/1/a
    // and then to /a.
    const int hops = std::stoi(req.matches[1]);
    const std::string name = req.matches[2];
    const std::string next =
        hops <= 1 ? "/" + name : "/redirect/" + std::to_string(hops - 1) + "/" + name;
    res.status = 302;
    res.set_header("Location", next);
    std::error_code ec;
    const fs::path file = fs::path(state->options.root) / name;
    // The body is added only for a name that exists under the root; without one the redirect still
    // goes out.
    if (state->options.redirect_length && SafeName(name) && fs::is_regular_file(file, ec)) {
      // The redirect itself carries the length; the final answer may not.
      const int64_t body = state->options.redirect_body >= 0
                               ? state->options.redirect_body
                               : static_cast<int64_t>(fs::file_size(file, ec));
      res.set_content(std::string(static_cast<size_t>(body), 'r'), "text/plain");
    }
    state->Log(req, req.get_header_value("Range"), 302, 0);
  };
  server.Get(R"(/redirect/(\d+)/(.+))", redirect);

  server.Get(R"(/loop/(.+))", [state](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    // Points back at the very path that was asked for, so a client that keeps following never
    // arrives.
    res.set_header("Location", req.path);
    state->Log(req, req.get_header_value("Range"), 302, 0);
  });
  server.Get(R"(/away/(.+))", [state](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", state->options.redirect_to + "/" + std::string(req.matches[1]));
    state->Log(req, req.get_header_value("Range"), 302, 0);
  });

  auto file = [state](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, not by the library, so the fault switches
    // decide what a Range gets.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Clearing the parsed ranges leaves the Range header in place, and ServeFile reads that header
    // itself.
    ServeFile(state, req, res, std::string(req.matches[1]));
  };
  // Must be registered last: httplib tries patterns in order, and this one also matches /redirect,
  // /loop and /away paths. Get routes receive HEAD requests too, which is why ServeFile looks at
  // the method.
  server.Get(R"(/(.+))", file);
}

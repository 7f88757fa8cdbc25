// The hostile server's answers for the file itself: its habits first, then
// this request's misdeed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "fault_state.h"
#include "report/wire/gzip.h"

namespace {

// The same strings go out as headers and are compared with a later If-Range, so they must come out
// identical for the same version.
struct Validators {
  std::string etag;  // strong or weak, as the plan says; empty for none
  std::string last_modified;
};

// Depends only on the version and the plan, so a changed file gets new validators and an unchanged
// one keeps them. Version 2 with seed 7 gives "v2-7" in quotes, with W/ in front when weak; if the
// plan asks for both, the weak one stays.
Validators ValidatorsOf(const FaultPlan& plan, int version) {
  Validators v;
  const std::string tag = "\"v" + std::to_string(version) + "-" + std::to_string(plan.seed) + "\"";
  if (plan.strong_etag) v.etag = tag;
  if (plan.weak_etag) v.etag = "W/" + tag;
  if (plan.last_modified) {
    // Puts versions a day apart, so the date differs even though it counts in whole seconds.
    const time_t when = 1700000000 + static_cast<time_t>(version) * 86400;
    struct tm tm {};
    // Fills a local struct; plain gmtime would share one between threads.
    gmtime_r(&when, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    v.last_modified = text;
  }
  return v;
}

// "bytes=A-B" or "bytes=A-"; false for anything else.
bool ParseRange(const std::string& header, int64_t& first, int64_t& last) {
  // `tail` catches what follows the range. For "bytes=0-5,7-9" it takes the comma, sscanf returns
  // 3 instead of 2, and the list is refused. "bytes=-500" reads as a negative start and is refused
  // too.
  long long a = -1, b = -1;
  char tail = 0;
  if (std::sscanf(header.c_str(), "bytes=%lld-%lld%c", &a, &b, &tail) == 2 && a >= 0 && b >= a) {
  } else if (std::sscanf(header.c_str(), "bytes=%lld-%c", &a, &tail) == 1 && a >= 0) {
    // -1 stands for an open end; AnswerFile replaces it with the last byte.
    b = -1;
  } else {
    return false;
  }
  first = a;
  last = b;
  return true;
}

std::string Gzip(const std::string& data) {
  const auto packed = velmora::report::wire::GzipCompress(
      std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return packed ? std::string(packed->begin(), packed->end()) : data;
}

// One answer before it is sent.
struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string headers;
  std::string body;
  // When this and `chunked` are both false, only the close marks the end of the body, so Send
  // announces it. When both are true, chunked wins.
  bool length = true;       // Content-Length (else chunked, or until the close)
  bool chunked = false;
  bool close = false;       // the connection ends after this answer
  // -1 sends the whole body; 0 is a real cut, right after the headers.
  int64_t cut_at = -1;      // body bytes sent before the connection is dropped
  bool stall = false;       // after cut_at bytes: silence, then the close
  bool trickle = false;
  int64_t rate = 0;  // bytes per second; 0 for no pacing
};

// Returns true only when the answer went out whole and the connection can carry another. A failed
// write, a cut, an announced close or a body without a length gives false.
bool Send(int fd, const Answer& a) {
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\n" + a.headers;
  if (a.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (a.length) {
    // States the full size even when cut_at stops the body earlier, so the client can tell that
    // bytes are missing.
    head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  }
  if (a.close || !a.length) head += "Connection: close\r\n";
  head += "\r\n";
  if (!FaultSend(fd, head)) return false;
  const size_t total = a.cut_at >= 0 ? std::min<size_t>(a.body.size(), static_cast<size_t>(a.cut_at))
                                     : a.body.size();
  size_t sent = 0;
  // Sends the next n bytes or what is left before the cut, wrapped as one chunk when chunked. It
  // must not be called with nothing left, since a chunk of size 0 would end the body; both loops
  // check that first.
  auto piece = [&](size_t n) {
    n = std::min(n, total - sent);
    bool ok = true;
    if (a.chunked) {
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
      ok = FaultSend(fd, size_line) && FaultSend(fd, a.body.data() + sent, n) && FaultSend(fd, "\r\n");
    } else {
      ok = FaultSend(fd, a.body.data() + sent, n);
    }
    sent += n;
    return ok;
  };
  if (a.trickle) {
    // About 6 KB/s for the first 6000 bytes: slow, yet above any sane floor.
    while (sent < std::min<size_t>(total, 6000)) {
      if (!piece(600)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Clock and byte count start after the trickle, so its slow bytes do not count towards the rate.
  const auto start = std::chrono::steady_clock::now();
  const size_t paced_from = sent;
  while (sent < total) {
    if (!piece(a.rate > 0 ? 16384 : 65536)) return false;
    if (a.rate > 0) {
      // Waits for the moment the bytes so far are due, counted from the start, so small delays do
      // not add up. At 100000 bytes per second the first 16384 are due after 163840 microseconds.
      std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                static_cast<int64_t>(sent - paced_from) * 1000000 / a.rate));
    }
  }
  if (a.stall) std::this_thread::sleep_for(std::chrono::seconds(3));
  // Comes before the final chunk, so a cut chunked body stays visibly unfinished.
  if (a.cut_at >= 0 && static_cast<size_t>(a.cut_at) < a.body.size()) return false;
  if (a.chunked && !FaultSend(fd, "0\r\n\r\n")) return false;
  return !a.close && a.length;
}

std::string ContentRange(int64_t first, int64_t last, int64_t total) {
  return "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(total) + "\r\n";
}

}  // namespace

// Draws the fault and takes the file under the lock, then settles the headers, the range, the body
// and its delivery in that order. The misdeeds are applied in two steps: those that change the
// range before the body is cut out, the others after. The result says whether the connection can
// go on.
bool AnswerFile(int fd, const FaultRequest& request, FaultState& state, bool other_host) {
  const FaultPlan& plan = state.plan;
  const bool head = request.method == "HEAD";
  const std::string range_header = request.Header("range");
  std::shared_ptr<const std::string> file;
  int version = 0;
  RequestFault fault;
  {
    // The counters, the version and the file are handled under one lock, and sending happens after
    // it, so a stalled answer holds up nobody else. The shared_ptr keeps this version's bytes
    // alive if another request replaces the file meanwhile.
    std::lock_guard lock(state.mutex);
    // A HEAD does not raise the count, as the && stops before it.
    if (!head && ++state.gets == plan.change_at_get && !state.mid_change_done) {
      state.mid_change_done = true;
      ++state.version;
      state.file = std::make_shared<const std::string>(
          ChangeFile(plan, *state.file, plan.mid_change, state.version));
    }
    // The range is part of the key, so a repeat of the same request gets the next occurrence
    // number and other ranges count for themselves.
    const std::string key = request.method + " " + request.path + " " + range_header;
    if (state.misdeeds < plan.fault_budget) {
      fault = DrawRequestFault(plan, state.run, request.method, request.path, range_header,
                               state.occurrences[key]++);
      if (fault.misdeed != Misdeed::kNone) ++state.misdeeds;
    }
    file = state.file;
    version = state.version;
  }
  const auto size = static_cast<int64_t>(file->size());
  const Validators validators = ValidatorsOf(plan, version);

  Answer a;
  if (plan.ranges == RangeHabit::kHonoured) a.headers += "Accept-Ranges: bytes\r\n";
  if (plan.ranges == RangeHabit::kRefusedByHeader) a.headers += "Accept-Ranges: none\r\n";
  if (!validators.etag.empty()) a.headers += "ETag: " + validators.etag + "\r\n";
  if (!validators.last_modified.empty()) a.headers += "Last-Modified: " + validators.last_modified + "\r\n";

  if (head) {
    // HEAD keeps to the plan's habit; misdeeds are for bodies.
    switch (plan.head) {
      // Logged with status 0, and not a byte is sent.
      case HeadHabit::kAbsent:
        state.log->Write("HEAD", request.path, "", 0, 0);
        return false;
      case HeadHabit::kRefused:
        // Starts again from an empty answer, which drops Accept-Ranges and the validators.
        a = Answer{};
        a.status = 405;
        a.reason = "Method Not Allowed";
        a.headers = "Allow: GET\r\n";
        break;
      case HeadHabit::kNoLength:
        a.length = false;
        break;
      default:
        break;
    }
    // Built here and not by Send, which would take Content-Length from the body, and that is empty
    // for a HEAD.
    std::string head_text = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\n" + a.headers;
    if (a.length) {
      const int64_t announced = plan.head == HeadHabit::kWrongLength ? plan.head_length : size;
      head_text += "Content-Length: " + std::to_string(a.status == 405 ? 0 : announced) + "\r\n";
    } else {
      head_text += "Connection: close\r\n";
    }
    state.log->Write("HEAD", request.path, "", a.status, 0);
    return FaultSend(fd, head_text + "\r\n") && a.length;
  }

  // A Range counts only under an If-Range that still names this version; a
  // weak tag never does.
  int64_t first = 0, last = -1;
  // Parsing may fill `first` and `last` even when the range is then ignored; the branch for
  // unranged requests below resets them.
  bool ranged = ParseRange(range_header, first, last) && plan.ranges == RangeHabit::kHonoured &&
                fault.misdeed != Misdeed::kIgnoreRange;
  const std::string if_range = request.Header("if-range");
  if (ranged && !if_range.empty()) {
    ranged = (plan.strong_etag && if_range == validators.etag) ||
             (plan.last_modified && if_range == validators.last_modified);
  }
  // On an empty file this refuses any range, as even a start of 0 is past the end.
  if (ranged && first >= size) {
    a.status = 416;
    a.reason = "Range Not Satisfiable";
    a.headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
    state.log->Write("GET", request.path, range_header, 416, 0);
    return Send(fd, a);
  }
  // Both ends are inclusive. In a file of 1000 bytes "bytes=900-" and "bytes=900-5000" both become
  // 900-999; a whole empty file becomes 0 to -1, which is a length of 0.
  if (!ranged) {
    first = 0;
    last = size - 1;
  } else if (last < 0 || last >= size) {
    last = size - 1;
  }
  int64_t total = size;
  bool partial = ranged;
  const int64_t amount = fault.amount;
  switch (fault.misdeed) {
    case Misdeed::kWrongRange:
    case Misdeed::kUnaskedPartial:
      // Another range than asked (a 206 to no Range at all included); the
      // header tells the truth about the bytes that follow.
      if (size >= 2 && (partial || range_header.empty())) {
        // With an amount of 0 or more the shift is 1 to size - 1, so the start always moves. For
        // size 1000, range 200-299 and amount 949 the shift is 950, and the answer is 150-249.
        const int64_t shift = 1 + amount % (size - 1);
        const int64_t length = last - first;
        first = (first + shift) % size;
        last = std::min(size - 1, first + length);
        partial = true;
      }
      break;
    case Misdeed::kWrongTotal:
      if (partial) total = size + 1 + amount % 100000;
      break;
    default:
      break;
  }
  if (partial) {
    a.status = 206;
    a.reason = "Partial Content";
    a.headers += ContentRange(first, last, total);
  }
  a.body = size == 0 ? std::string() : file->substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  a.chunked = plan.body == BodyHabit::kChunked;
  a.rate = plan.rate;
  const auto body_size = static_cast<int64_t>(a.body.size());
  switch (fault.misdeed) {
    case Misdeed::kDrop:
      // The remainder is below the body size, so at least one byte is missing. An empty body
      // cannot be cut and goes out as it is.
      if (body_size > 0) a.cut_at = amount % body_size;
      break;
    case Misdeed::kStall:
      // An empty body stalls as well, with the silence right after the headers.
      a.cut_at = body_size > 0 ? amount % body_size : 0;
      a.stall = true;
      break;
    case Misdeed::kTrickle:
      a.trickle = true;
      break;
    case Misdeed::kShortClean:
      // Only where the header shows what is missing: a short 200 would be a
      // smaller file as far as any client can tell.
      if (partial && body_size > 1) {
        // Takes at least one byte off and leaves at least one. With 100 bytes and amount 30, 69
        // stay: Content-Length says 69 while Content-Range covers 100. Chunking goes off so that
        // Send states that length.
        a.body.resize(static_cast<size_t>(body_size - 1 - amount % (body_size - 1)));
        a.chunked = false;
      }
      break;
    case Misdeed::kLong:
      // The surplus is sent only where the client can know the true length, from Content-Range or
      // from an honest HEAD.
      if (partial || plan.head == HeadHabit::kHonest) {
        a.body += std::string(static_cast<size_t>(1 + amount % 70000), 'L');
        a.chunked = false;
        // Without a length or chunks the body runs until the close, so the framing does not give
        // the extra bytes away.
        a.length = false;
      }
      break;
    case Misdeed::kGzip:
      // Left out for a 206, whose Content-Range counts bytes of the unpacked file.
      if (!partial && size > 0) {
        a.body = Gzip(a.body);
        a.headers += "Content-Encoding: gzip\r\n";
        a.chunked = false;
      }
      break;
    default:
      break;
  }
  // Makes Send announce the close. An overlong body needs no mark here, as its missing length
  // leads to the same header.
  a.close = a.cut_at >= 0 || a.stall;
  // The log's last field: which host, and the misdeed.
  const std::string note = std::string(other_host ? "other:" : "first:") + MisdeedName(fault.misdeed);
  const auto sent = static_cast<int64_t>(a.body.size());
  // Written before sending, so the byte count is what the answer means to send, up to the cut, and
  // not what the client took.
  state.log->Write("GET", request.path, range_header, a.status, a.cut_at >= 0 ? std::min(a.cut_at, sent) : sent,
                   &note);
  return Send(fd, a);
}

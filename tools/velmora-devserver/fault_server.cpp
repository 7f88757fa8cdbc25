/*
 * Speaks HTTP/1.1 over raw sockets on two loopback ports, with one detached thread per connection
 * and one FaultState shared by them all. Serve reads request heads in a loop and hands each to the
 * control, file or redirect answer, which reports whether the connection stays open. The plan, the
 * log and the other port are set before the first thread starts and are read here without the
 * lock; the counters, the run, the leaks and the current file are used under state.mutex.
 */
#include "fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "fault_state.h"

namespace {

// A listening socket on 127.0.0.1:port (0: a free one); -1 on failure.
int Listen(int port, int& bound_port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a restarted server bind the same port while old connections still linger in TIME_WAIT.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname overwrites `address` with the real port, which is the only way to learn it when 0
  // was asked for.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  bound_port = ntohs(address.sin_port);
  return fd;
}

// Reads one request head; false when the peer closed or sent nonsense.
bool ReadRequest(int fd, std::string& pending, FaultRequest& request) {
  size_t end;
  char buffer[4096];
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each further read, so a peer that never ends its head cannot make `pending`
    // grow without limit.
    if (pending.size() > 65536) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
  std::istringstream lines(pending.substr(0, end));
  // Bytes after the blank line stay in `pending`, so a second request that arrived in the same
  // packet is not lost.
  pending.erase(0, end + 4);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  if (request.method.empty() || request.path.empty()) return false;
  request.headers.clear();
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    // A value of nothing but spaces finds no other character, and the erase then empties it.
    value.erase(0, value.find_first_not_of(' '));
    // When a header is repeated, the last one wins.
    request.headers[name] = value;
  }
  return true;
}

// True when the client closed the connection before its request was
// answered: it gave the request up (a restarted download drops the
// transfers it had under way). Such a request must not change the file, or
// the file "served at the end" would be one the client never asked for.
bool PeerGone(int fd) {
  // The zero timeout makes this a glance, not a wait. A client that has only shut down its sending
  // side counts as gone too.
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// `extra` must be whole header lines, each ending in CRLF, because the blank line that ends the
// head follows it directly.
std::string PlainAnswer(int status, const std::string& reason, const std::string& body,
                        const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// /_fault/...: the harness's view of the server; never counted as requests.
bool AnswerControl(int fd, const FaultRequest& request, FaultState& state) {
  // 8 is the length of "/_fault/", which Serve has already matched. "/_fault/run/2" leaves
  // "run/2", and the number is read from offset 4.
  const std::string what = request.path.substr(8);
  std::string body;
  std::string extra;
  {
    std::lock_guard lock(state.mutex);
    if (what.rfind("run/", 0) == 0) {
      state.run = std::atoi(what.c_str() + 4);
      // The file, its version and run_change_done are left alone: they carry over from run to run.
      state.gets = state.requests = state.misdeeds = 0;
      state.occurrences.clear();
      state.leaks.clear();
      state.mid_change_done = false;
      // Run 1 keeps the first version. The flag makes this change happen once, so asking for run 2
      // again or going on to run 3 doesn't alter the file a second time.
      if (state.run >= 2 && !state.run_change_done && state.plan.run_change != FileChange::kNone) {
        state.run_change_done = true;
        // Raised first because ChangeFile wants the new version's number. The bytes are replaced
        // by a new shared string, so a holder of the old pointer keeps the old version intact.
        ++state.version;
        state.file = std::make_shared<const std::string>(
            ChangeFile(state.plan, *state.file, state.plan.run_change, state.version));
      }
      body = "ok\n";
    } else if (what == "final") {
      body = *state.file;
      extra = "X-Fault-Version: " + std::to_string(state.version) + "\r\n";
    } else if (what == "report") {
      body = "requests " + std::to_string(state.requests) + "\ngets " + std::to_string(state.gets) +
             "\nmisdeeds " + std::to_string(state.misdeeds) + "\nversion " + std::to_string(state.version) +
             "\n";
      for (const auto& leak : state.leaks) body += "leak " + leak + "\n";
    } else if (what == "plan") {
      body = state.plan.Describe();
    } else {
      return FaultSend(fd, PlainAnswer(404, "Not Found", ""));
    }
  }
  return FaultSend(fd, PlainAnswer(200, "OK", body, extra));
}

// /r/K/f: 302 to the next hop, with a body (and so a length) of its own.
bool AnswerRedirect(int fd, const FaultRequest& request, FaultState& state, bool other_host, int hops_left) {
  const FaultPlan& plan = state.plan;
  // With 3 hops in the plan, /r/3/f is hop 1 and leads to /r/2/f, while /r/1/f is hop 3 and leads
  // to /f.
  const int hop = plan.redirect_hops - hops_left + 1;
  std::string location = hops_left <= 1 ? "/f" : "/r/" + std::to_string(hops_left - 1) + "/f";
  // Only the first port crosses over. On the other host each Location is a bare path, so the
  // client stays there for the rest of the chain.
  if (!other_host && hop == plan.cross_host_hop) {
    location = "http://127.0.0.1:" + std::to_string(state.other_port) + location;
  }
  // Between 7 and 306 bytes, differing by hop: seed 0 at hop 1 gives 7 + 7919 % 300 = 126.
  const std::string body(static_cast<size_t>(7 + (plan.seed + static_cast<uint64_t>(hop) * 7919) % 300), 'r');
  std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + location +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  if (request.method != "HEAD") answer += body;
  state.log->Write(request.method, request.path, request.Header("range"), 302, 0);
  return FaultSend(fd, answer);
}

void Serve(int fd, FaultState& state, bool other_host) {
  // An idle kept-alive connection makes recv fail after 30 seconds, which ends the loop and frees
  // the thread.
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string pending;
  FaultRequest request;
  bool open = true;
  while (open && ReadRequest(fd, pending, request)) {
    if (!other_host && request.path.rfind("/_fault/", 0) == 0) {
      open = AnswerControl(fd, request, state);
      continue;
    }
    // Logged with status 0 and left before the counters, so an abandoned request doesn't show in
    // the report.
    if (PeerGone(fd)) {
      state.log->Write(request.method, request.path, request.Header("range"), 0, 0);
      break;
    }
    {
      // Held for the bookkeeping alone and released before any answer is sent, so a slow client
      // doesn't hold up the others here.
      std::lock_guard lock(state.mutex);
      ++state.requests;
      const std::string credential = request.Header("authorization");
      if (other_host && !credential.empty()) {
        state.leaks.push_back(request.method + " " + request.path + " Authorization: " + credential);
      }
    }
    // sscanf reports 1 as soon as the number is read, whatever follows it. The path is therefore
    // rebuilt and compared, which turns away /r/2/x and /r/02/f.
    int hops_left = 0;
    if (request.path == "/f") {
      open = AnswerFile(fd, request, state, other_host);
    } else if (std::sscanf(request.path.c_str(), "/r/%d/f", &hops_left) == 1 && hops_left >= 1 &&
               hops_left <= state.plan.redirect_hops &&
               request.path == "/r/" + std::to_string(hops_left) + "/f") {
      open = AnswerRedirect(fd, request, state, other_host, hops_left);
    } else {
      open = FaultSend(fd, PlainAnswer(404, "Not Found", ""));
    }
  }
  ::close(fd);
}

void AcceptLoop(int listener, FaultState& state, bool other_host) {
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The thread outlives this iteration: it takes fd by value, and `state` must last as long as
    // any connection.
    std::thread([fd, &state, other_host] { Serve(fd, state, other_host); }).detach();
  }
}

}  // namespace

bool FaultSend(int fd, const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error return where SIGPIPE would end the process.
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ParseFaultServerFlag(const std::string& arg, FaultServerOptions& options) {
  if (arg.rfind("--fault-seed=", 0) != 0) return false;
  const std::string value = arg.substr(13);
  char* end = nullptr;
  options.seed = std::strtoull(value.c_str(), &end, 10);
  // The whole value must be a number: "12x" stops at the x and is refused, as is an empty value.
  options.enabled = !value.empty() && *end == '\0';
  return options.enabled;
}

int RunFaultServer(int port, const FaultServerOptions& options, RequestLog& log) {
  // Lives as long as the process: the accept loop below never returns.
  FaultState state;
  state.plan = DrawFaultPlan(options.seed);
  state.log = &log;
  state.file = std::make_shared<const std::string>(FirstVersion(state.plan));
  int bound = 0;
  const int listener = Listen(port, bound);
  // Any free port will do; clients learn it from a redirect's Location. It is stored before either
  // accept loop starts.
  const int other = Listen(0, state.other_port);
  if (listener < 0 || other < 0) {
    std::fprintf(stderr, "velmora-devserver: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", bound);
  // stdout is buffered in full when it is a pipe, so without the flush a parent waiting for this
  // line would not see it.
  std::fflush(stdout);
  std::thread([other, &state] { AcceptLoop(other, state, true); }).detach();
  AcceptLoop(listener, state, false);
  return 0;
}

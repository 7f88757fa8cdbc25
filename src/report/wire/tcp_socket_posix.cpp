#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "report/wire/upload.h"

namespace velmora::report {
namespace {

constexpr int kSocketBuffer = 65536;
constexpr size_t kReceivePiece = 512;

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  address.sin_port = htons(port);
  ::freeaddrinfo(found);
  return true;
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

using Clock = std::chrono::steady_clock;

// How often a wait looks at the abandon flag.
constexpr int kAbandonCheckMs = 100;

enum class Wait { kReady, kTimedOut, kAbandoned, kError };

// Polls `fd` for `events` until it is ready, `timeout_ms` has passed, the
// deadline has passed (kTimedOut either way) or the upload is abandoned.
Wait WaitFor(int fd, short events, int timeout_ms, Clock::time_point deadline,
             const std::atomic<bool>* abandon) {
  const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(timeout_ms));
  for (;;) {
    if (abandon && abandon->load()) return Wait::kAbandoned;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return Wait::kTimedOut;
    pollfd waiter{fd, events, 0};
    const int ready =
        ::poll(&waiter, 1, static_cast<int>(std::min<long long>(left, kAbandonCheckMs)));
    if (ready > 0) return Wait::kReady;
    if (ready < 0 && errno != EINTR) return Wait::kError;
  }
}

// Non-blocking connect that waits until the socket becomes writable.
bool ConnectWithin(int fd, const sockaddr_in& address, int timeout_ms,
                   Clock::time_point deadline, const std::atomic<bool>* abandon) {
  if (!SetBlocking(fd, false)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return false;
    if (WaitFor(fd, POLLOUT, timeout_ms, deadline, abandon) != Wait::kReady) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return SetBlocking(fd, true);
}

bool SendAll(int fd, const Bytes& request, Clock::time_point deadline,
             const std::atomic<bool>* abandon) {
  size_t sent = 0;
  while (sent < request.size()) {
    // A service that stops reading must not hold the upload past its deadline.
    if (WaitFor(fd, POLLOUT, kAbandonCheckMs * 1000, deadline, abandon) != Wait::kReady)
      return false;
    // MSG_NOSIGNAL: a peer that went away is a failed upload, not a SIGPIPE.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveFailed(int error) {
  std::printf("recv failed with error: %d\n", error);
  std::fflush(stdout);
  return false;
}

}  // namespace

bool TcpUploader::Upload(const std::string& host, uint16_t port, const Bytes& request,
                         Bytes& answer) {
  const bool running = running_.load();
  const int connect_timeout_ms = running ? 3000 : 500;
  const int receive_timeout_ms = running ? 3000 : 500;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(connect_timeout_ms + receive_timeout_ms);

  sockaddr_in address{};
  if (!ResolveIpv4(host, port, address)) return false;
  Socket socket;
  if (socket.fd() < 0) return false;
  const int buffer = kSocketBuffer;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval receive_timeout{receive_timeout_ms / 1000, (receive_timeout_ms % 1000) * 1000};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);

  if (!ConnectWithin(socket.fd(), address, connect_timeout_ms, deadline, abandon_)) return false;
  if (!SendAll(socket.fd(), request, deadline, abandon_)) return false;
  ::shutdown(socket.fd(), SHUT_WR);

  uint8_t piece[kReceivePiece];
  for (;;) {
    switch (WaitFor(socket.fd(), POLLIN, receive_timeout_ms, deadline, abandon_)) {
      case Wait::kReady: break;
      case Wait::kAbandoned: return false;
      case Wait::kError: return ReceiveFailed(errno);
      case Wait::kTimedOut:
        // The receive time-out (no byte for receive_timeout_ms) reads as the
        // system's own would; the whole upload's deadline as a timed-out link.
        return ReceiveFailed(Clock::now() >= deadline ? ETIMEDOUT : EAGAIN);
    }
    const ssize_t n = ::recv(socket.fd(), piece, sizeof piece, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return ReceiveFailed(errno);
    }
    if (answer.size() + static_cast<size_t>(n) > kMaxAnswer) return false;
    answer.insert(answer.end(), piece, piece + n);
  }
}

}  // namespace velmora::report

// The TCP uploader on Winsock: the same steps and limits as on Linux, with
// the system's own error numbers in the "recv failed" line.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "report/wire/upload.h"

namespace velmora::report {
namespace {

constexpr int kSocketBuffer = 65536;
constexpr int kReceivePiece = 512;

// Winsock is started once for the process and stays up until it ends (the
// workers that upload live as long as the process).
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 1), &data) == 0;
  }();
  return ready;
}

class Socket {
 public:
  Socket() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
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

bool SetBlocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

using Clock = std::chrono::steady_clock;

// How often a wait looks at the abandon flag.
constexpr int kAbandonCheckMs = 100;

enum class Wait { kReady, kTimedOut, kAbandoned, kError };

// Polls `s` for `events` until it is ready, `timeout_ms` has passed, the
// deadline has passed (kTimedOut either way) or the upload is abandoned.
Wait WaitFor(SOCKET s, short events, int timeout_ms, Clock::time_point deadline,
             const std::atomic<bool>* abandon) {
  const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(timeout_ms));
  for (;;) {
    if (abandon && abandon->load()) return Wait::kAbandoned;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return Wait::kTimedOut;
    WSAPOLLFD waiter{s, events, 0};
    const int ready =
        ::WSAPoll(&waiter, 1, static_cast<INT>(std::min<long long>(left, kAbandonCheckMs)));
    if (ready > 0) {
      // A refused connection shows as an error event, not as writable.
      if ((events & POLLWRNORM) && (waiter.revents & (POLLERR | POLLHUP)) &&
          !(waiter.revents & POLLWRNORM))
        return Wait::kError;
      return Wait::kReady;
    }
    if (ready < 0) return Wait::kError;
  }
}

bool ConnectWithin(SOCKET s, const sockaddr_in& address, int timeout_ms,
                   Clock::time_point deadline, const std::atomic<bool>* abandon) {
  if (!SetBlocking(s, false)) return false;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (WaitFor(s, POLLWRNORM, timeout_ms, deadline, abandon) != Wait::kReady) return false;
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 ||
        error != 0)
      return false;
  }
  return true;  // stays non-blocking: every later step waits with WaitFor
}

bool SendAll(SOCKET s, const Bytes& request, Clock::time_point deadline,
             const std::atomic<bool>* abandon) {
  size_t sent = 0;
  while (sent < request.size()) {
    // A service that stops reading must not hold the upload past its deadline.
    if (WaitFor(s, POLLWRNORM, kAbandonCheckMs * 1000, deadline, abandon) != Wait::kReady)
      return false;
    const int piece = static_cast<int>(std::min<size_t>(request.size() - sent, 1 << 20));
    const int n = ::send(s, reinterpret_cast<const char*>(request.data() + sent), piece, 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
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
  if (!WinsockReady()) return false;
  const bool running = running_.load();
  const int connect_timeout_ms = running ? 3000 : 500;
  const int receive_timeout_ms = running ? 3000 : 500;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(connect_timeout_ms + receive_timeout_ms);

  sockaddr_in address{};
  if (!ResolveIpv4(host, port, address)) return false;
  Socket socket;
  if (socket.get() == INVALID_SOCKET) return false;
  const int buffer = kSocketBuffer;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer),
               sizeof buffer);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer),
               sizeof buffer);
  const DWORD receive_timeout = static_cast<DWORD>(receive_timeout_ms);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO,
               reinterpret_cast<const char*>(&receive_timeout), sizeof receive_timeout);

  if (!ConnectWithin(socket.get(), address, connect_timeout_ms, deadline, abandon_)) return false;
  if (!SendAll(socket.get(), request, deadline, abandon_)) return false;
  ::shutdown(socket.get(), SD_SEND);

  char piece[kReceivePiece];
  for (;;) {
    switch (WaitFor(socket.get(), POLLRDNORM, receive_timeout_ms, deadline, abandon_)) {
      case Wait::kReady: break;
      case Wait::kAbandoned: return false;
      case Wait::kError: return ReceiveFailed(::WSAGetLastError());
      case Wait::kTimedOut: return ReceiveFailed(WSAETIMEDOUT);
    }
    const int n = ::recv(socket.get(), piece, sizeof piece, 0);
    if (n == 0) return true;
    if (n == SOCKET_ERROR) {
      const int error = ::WSAGetLastError();
      if (error == WSAEWOULDBLOCK) continue;
      return ReceiveFailed(error);
    }
    if (answer.size() + static_cast<size_t>(n) > kMaxAnswer) return false;
    answer.insert(answer.end(), piece, piece + n);
  }
}

}  // namespace velmora::report

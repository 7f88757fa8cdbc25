#include <cerrno>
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

// Non-blocking connect that waits until the socket becomes writable.
bool ConnectWithin(int fd, const sockaddr_in& address, int timeout_ms) {
  if (!SetBlocking(fd, false)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd waiter{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&waiter, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  return SetBlocking(fd, true);
}

bool SendAll(int fd, const Bytes& request) {
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL: a peer that went away is a failed upload, not a SIGPIPE.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool TcpUploader::Upload(const std::string& host, uint16_t port, const Bytes& request,
                         Bytes& answer) {
  const bool running = running_.load();
  const int connect_timeout_ms = running ? 3000 : 500;
  const int receive_timeout_ms = running ? 3000 : 500;

  sockaddr_in address{};
  if (!ResolveIpv4(host, port, address)) return false;
  Socket socket;
  if (socket.fd() < 0) return false;
  const int buffer = kSocketBuffer;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval receive_timeout{receive_timeout_ms / 1000, (receive_timeout_ms % 1000) * 1000};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);

  if (!ConnectWithin(socket.fd(), address, connect_timeout_ms)) return false;
  if (!SendAll(socket.fd(), request)) return false;
  ::shutdown(socket.fd(), SHUT_WR);

  uint8_t piece[kReceivePiece];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), piece, sizeof piece, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::printf("recv failed with error: %d\n", errno);
      std::fflush(stdout);
      return false;
    }
    answer.insert(answer.end(), piece, piece + n);
  }
}

}  // namespace velmora::report

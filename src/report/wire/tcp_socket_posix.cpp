/*
 * Carries out the socket steps with Linux system calls that don't wait, apart from the name lookup
 * and the bounded poll. The constructor makes the descriptor, StartConnect begins the connection,
 * and after a kAgain the caller goes through Wait and ConnectError before moving data. Failed
 * connect, poll, send and receive calls leave errno in error_, and a later success doesn't clear
 * it.
 */
#include "report/wire/tcp_socket.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::report {
namespace {

constexpr int kSocketBuffer = 65536;
constexpr uintptr_t kClosed = static_cast<uintptr_t>(-1);

bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Only the first result is used; the AF_INET hint is what makes the cast to sockaddr_in valid.
  address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The lookup was given no service name, so the port is filled in here, in network byte order.
  address.sin_port = htons(port);
  ::freeaddrinfo(found);
  return true;
}

// With these errors no byte has moved, so the caller can wait and offer the same data again.
bool Retry(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

TcpSocket::TcpSocket() : handle_(kClosed) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  handle_ = static_cast<uintptr_t>(fd);
  const int buffer = kSocketBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
}

TcpSocket::~TcpSocket() {
  if (open()) ::close(static_cast<int>(handle_));
}

bool TcpSocket::open() const { return handle_ != kClosed; }

TcpSocket::Io TcpSocket::StartConnect(const std::string& host, uint16_t port) {
  sockaddr_in address{};
  if (!ResolveIpv4(host, port, address)) return Io::kFailed;
  if (::connect(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == 0)
    return Io::kDone;
  error_ = errno;
  return error_ == EINPROGRESS ? Io::kAgain : Io::kFailed;
}

int TcpSocket::ConnectError() {
  int error = 0;
  socklen_t size = sizeof error;
  // Reading SO_ERROR also resets it in the kernel, so the value is kept in error_ for LastError.
  if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    error = errno;
  if (error != 0) error_ = error;
  return error;
}

TcpSocket::Ready TcpSocket::Wait(bool write, int ms) {
  pollfd waiter{static_cast<int>(handle_), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&waiter, 1, ms);
  // Any event counts, including POLLERR and POLLHUP, which poll reports unasked; the next call on
  // the socket brings out the actual error.
  if (ready > 0) return Ready::kYes;
  if (ready == 0 || errno == EINTR) return Ready::kNotYet;
  error_ = errno;
  return Ready::kError;
}

TcpSocket::Io TcpSocket::Send(const uint8_t* data, size_t size, size_t& done) {
  // MSG_NOSIGNAL: a peer that went away is a failed upload, not a SIGPIPE.
  const ssize_t n = ::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) {
    done = static_cast<size_t>(n);
    return Io::kDone;
  }
  error_ = errno;
  return Retry(error_) ? Io::kAgain : Io::kFailed;
}

TcpSocket::Io TcpSocket::Receive(uint8_t* data, size_t size, size_t& done) {
  const ssize_t n = ::recv(static_cast<int>(handle_), data, size, MSG_DONTWAIT);
  if (n >= 0) {
    done = static_cast<size_t>(n);
    return Io::kDone;
  }
  error_ = errno;
  return Retry(error_) ? Io::kAgain : Io::kFailed;
}

// Closes only the sending half: the peer sees the end of the request while the answer can still be
// received.
void TcpSocket::ShutdownSend() { ::shutdown(static_cast<int>(handle_), SHUT_WR); }

int TcpSocket::LastError() const { return error_; }
int TcpSocket::ReceiveTimeoutError() { return EAGAIN; }
int TcpSocket::DeadlineError() { return ETIMEDOUT; }

}  // namespace velmora::report

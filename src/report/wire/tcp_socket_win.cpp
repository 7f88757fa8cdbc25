/*
 * Carries out the socket steps over Winsock, which is started before the first socket is made. The
 * constructor leaves the handle either open and non-blocking or invalid, so callers check open()
 * before the other steps. After StartConnect gives kAgain, Wait tells a failed attempt from a
 * writable socket and ConnectError confirms the result. Error numbers come from WSAGetLastError
 * and stay in error_ until another failure replaces them.
 */
#include "report/wire/tcp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace velmora::report {
namespace {

constexpr int kSocketBuffer = 65536;

// Winsock is started once for the process and stays up until it ends (the
// workers that upload live as long as the process).
bool WinsockReady() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failed start is remembered too, so later sockets stay closed.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 1), &data) == 0;
  }();
  return ready;
}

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

SOCKET Of(uintptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

TcpSocket::TcpSocket() : handle_(INVALID_SOCKET) {
  if (!WinsockReady()) return;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  handle_ = s;
  u_long non_blocking = 1;
  // A socket left in blocking mode would hold the caller inside connect or recv, past its
  // time-outs, so it is given up here and open() tells false.
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    ::closesocket(s);
    handle_ = INVALID_SOCKET;
    return;
  }
  const int buffer = kSocketBuffer;
  ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
}

TcpSocket::~TcpSocket() {
  if (open()) ::closesocket(Of(handle_));
}

bool TcpSocket::open() const { return handle_ != INVALID_SOCKET; }

TcpSocket::Io TcpSocket::StartConnect(const std::string& host, uint16_t port) {
  sockaddr_in address{};
  if (!ResolveIpv4(host, port, address)) return Io::kFailed;
  if (::connect(Of(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return Io::kDone;
  error_ = ::WSAGetLastError();
  // Winsock reports a connection under way as WSAEWOULDBLOCK, where Linux uses EINPROGRESS.
  return error_ == WSAEWOULDBLOCK ? Io::kAgain : Io::kFailed;
}

int TcpSocket::ConnectError() {
  int error = 0;
  int size = sizeof error;
  if (::getsockopt(Of(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    error = ::WSAGetLastError();
  if (error != 0) error_ = error;
  return error;
}

TcpSocket::Ready TcpSocket::Wait(bool write, int ms) {
  const short events = write ? POLLWRNORM : POLLRDNORM;
  WSAPOLLFD waiter{Of(handle_), events, 0};
  const int ready = ::WSAPoll(&waiter, 1, ms);
  if (ready > 0) {
    // A refused connection shows as an error event, not as writable.
    if (write && (waiter.revents & (POLLERR | POLLHUP)) && !(waiter.revents & POLLWRNORM)) {
      // The event flags carry no error number, so a fixed one is stored for LastError.
      error_ = WSAECONNREFUSED;
      return Ready::kError;
    }
    // When waiting to read, a hang-up or error event also ends here; the Receive that follows
    // tells an orderly close, 0 bytes, from a failure.
    return Ready::kYes;
  }
  if (ready == 0) return Ready::kNotYet;
  error_ = ::WSAGetLastError();
  return Ready::kError;
}

TcpSocket::Io TcpSocket::Send(const uint8_t* data, size_t size, size_t& done) {
  // Winsock takes the length as an int; the uploader offers at most 1 << 20 bytes a call, well
  // within its range.
  const int n = ::send(Of(handle_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) {
    done = static_cast<size_t>(n);
    return Io::kDone;
  }
  error_ = ::WSAGetLastError();
  return error_ == WSAEWOULDBLOCK ? Io::kAgain : Io::kFailed;
}

TcpSocket::Io TcpSocket::Receive(uint8_t* data, size_t size, size_t& done) {
  const int n = ::recv(Of(handle_), reinterpret_cast<char*>(data), static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) {
    done = static_cast<size_t>(n);
    return Io::kDone;
  }
  error_ = ::WSAGetLastError();
  return error_ == WSAEWOULDBLOCK ? Io::kAgain : Io::kFailed;
}

void TcpSocket::ShutdownSend() { ::shutdown(Of(handle_), SD_SEND); }

int TcpSocket::LastError() const { return error_; }
// Both time-outs give the same number here, so the printed line doesn't tell them apart as it does
// on Linux, with EAGAIN and ETIMEDOUT.
int TcpSocket::ReceiveTimeoutError() { return WSAETIMEDOUT; }
int TcpSocket::DeadlineError() { return WSAETIMEDOUT; }

}  // namespace velmora::report

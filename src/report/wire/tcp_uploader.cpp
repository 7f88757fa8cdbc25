// The TCP uploader's steps and limits, the same on every system; the socket
// calls themselves are behind TcpSocket.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "report/wire/tcp_socket.h"
#include "report/wire/upload.h"

namespace velmora::report {
namespace {

constexpr size_t kReceivePiece = 512;

using Clock = std::chrono::steady_clock;

// How often a wait looks at the abandon flag.
constexpr int kAbandonCheckMs = 100;

enum class Wait { kReady, kTimedOut, kAbandoned, kError };

// Waits for `socket` to become writable or readable until it is ready,
// `timeout_ms` has passed, the deadline has passed (kTimedOut either way) or
// the upload is abandoned.
Wait WaitFor(TcpSocket& socket, bool write, int timeout_ms, Clock::time_point deadline,
             const std::atomic<bool>* abandon) {
  const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(timeout_ms));
  for (;;) {
    if (abandon && abandon->load()) return Wait::kAbandoned;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return Wait::kTimedOut;
    switch (socket.Wait(write, static_cast<int>(std::min<long long>(left, kAbandonCheckMs)))) {
      case TcpSocket::Ready::kYes: return Wait::kReady;
      case TcpSocket::Ready::kError: return Wait::kError;
      case TcpSocket::Ready::kNotYet: break;
    }
  }
}

bool ConnectWithin(TcpSocket& socket, const std::string& host, uint16_t port, int timeout_ms,
                   Clock::time_point deadline, const std::atomic<bool>* abandon) {
  switch (socket.StartConnect(host, port)) {
    case TcpSocket::Io::kDone: return true;
    case TcpSocket::Io::kFailed: return false;
    case TcpSocket::Io::kAgain: break;
  }
  return WaitFor(socket, true, timeout_ms, deadline, abandon) == Wait::kReady &&
         socket.ConnectError() == 0;
}

bool SendAll(TcpSocket& socket, const Bytes& request, Clock::time_point deadline,
             const std::atomic<bool>* abandon) {
  size_t sent = 0;
  while (sent < request.size()) {
    // A service that stops reading must not hold the upload past its deadline.
    if (WaitFor(socket, true, kAbandonCheckMs * 1000, deadline, abandon) != Wait::kReady)
      return false;
    size_t n = 0;
    switch (socket.Send(request.data() + sent, std::min<size_t>(request.size() - sent, 1 << 20), n)) {
      case TcpSocket::Io::kAgain: continue;
      case TcpSocket::Io::kFailed: return false;
      case TcpSocket::Io::kDone: break;
    }
    if (n == 0) return false;
    sent += n;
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

  TcpSocket socket;
  if (!socket.open()) return false;
  if (!ConnectWithin(socket, host, port, connect_timeout_ms, deadline, abandon_)) return false;
  if (!SendAll(socket, request, deadline, abandon_)) return false;
  socket.ShutdownSend();

  uint8_t piece[kReceivePiece];
  for (;;) {
    switch (WaitFor(socket, false, receive_timeout_ms, deadline, abandon_)) {
      case Wait::kReady: break;
      case Wait::kAbandoned: return false;
      case Wait::kError: return ReceiveFailed(socket.LastError());
      case Wait::kTimedOut:
        // The receive time-out (no byte for receive_timeout_ms) reads as the
        // system's own would; the whole upload's deadline as a timed-out link.
        return ReceiveFailed(Clock::now() >= deadline ? TcpSocket::DeadlineError()
                                                      : TcpSocket::ReceiveTimeoutError());
    }
    size_t n = 0;
    switch (socket.Receive(piece, sizeof piece, n)) {
      case TcpSocket::Io::kAgain: continue;
      case TcpSocket::Io::kFailed: return ReceiveFailed(socket.LastError());
      case TcpSocket::Io::kDone: break;
    }
    if (n == 0) return true;
    if (answer.size() + n > kMaxAnswer) return false;
    answer.insert(answer.end(), piece, piece + n);
  }
}

}  // namespace velmora::report

#pragma once
// The system's sockets under the TCP uploader (BSD sockets on Linux, Winsock
// on Windows): one non-blocking IPv4 stream socket and the few steps the
// upload takes with it. The steps, time-outs and answer cap are the
// uploader's own (tcp_uploader.cpp) and the same on every system.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::report {

class TcpSocket {
 public:
  // Outcome of a step on the non-blocking socket.
  enum class Io { kDone, kAgain, kFailed };
  enum class Ready { kYes, kNotYet, kError };

  // Opens the socket with 64 KiB send and receive buffers; open() tells.
  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  bool open() const;

  // Resolves `host` (IPv4) and starts connecting without waiting: kDone when
  // connected at once, kAgain while under way (wait for writable, then ask
  // ConnectError), kFailed when it could not start.
  Io StartConnect(const std::string& host, uint16_t port);
  // The error the connection attempt ended with; 0 when it is connected.
  int ConnectError();
  // Waits up to `ms` for the socket to become writable (`write`) or readable.
  // A refused connection counts as an error, not as writable.
  Ready Wait(bool write, int ms);
  // Sends or receives what the socket takes at once; `done` gets the bytes
  // moved. Receive gives kDone with 0 bytes when the peer closed in order.
  Io Send(const uint8_t* data, size_t size, size_t& done);
  Io Receive(uint8_t* data, size_t size, size_t& done);
  void ShutdownSend();
  // The system's error number for the last failed step, and the numbers the
  // "recv failed" line shows for a receive that timed out: no byte within
  // the receive time-out, or the whole upload past its deadline.
  int LastError() const;
  static int ReceiveTimeoutError();
  static int DeadlineError();

 private:
  uintptr_t handle_;  // the descriptor or SOCKET
  int error_ = 0;
};

}  // namespace velmora::report

#include "report/wire/collector_service.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "report/wire/answer.h"
#include "report/wire/random_bytes.h"

namespace velmora::report::wire {
namespace {

// How often blocked waits look at the stop flag.
constexpr int kPollMs = 100;
// Larger than any frame the 16-bit length can describe.
constexpr size_t kMaxRequest = 1 << 20;

// Waits until `fd` is readable; false when stopping or on error.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd waiter{fd, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, kPollMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

void SendAll(int fd, const ByteVector& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Closing with a zero linger time sends a reset: the client sees an error,
// not an orderly end.
void ResetConnection(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// The start of an answer that never arrives whole: the frame's length field
// at its largest, and a SocketResponsePackage whose body announces 2 GiB of
// which only a few bytes follow. A client that trusted either length would
// wait for, or make room for, far more than the connection will ever carry.
ByteVector HugeLengthAnswer() {
  return ByteVector{
      0xFF, 0xFF,                    // frame length: 65535
      0x0C,                          // tag 0, zero: status
      0x18, 0x0C,                    // tag 1, map of 0 entries: header
      0x2D, 0x00,                    // tag 2, byte string, its inner head
      0x02, 0x7F, 0xFF, 0xFF, 0xFF,  // length as a 32-bit integer: 2 GiB less one byte
      'a',  'b',  'c',  'd',  0x0D, 0x0A};
}

nlohmann::ordered_json ToJson(const TextPairs& pairs) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

}  // namespace

std::optional<CollectorMode> ParseCollectorMode(std::string_view name) {
  if (name == "accept") return CollectorMode::kAccept;
  if (name == "reject") return CollectorMode::kReject;
  if (name == "empty") return CollectorMode::kEmpty;
  if (name == "undecodable") return CollectorMode::kUndecodable;
  if (name == "random") return CollectorMode::kRandom;
  if (name == "huge-length") return CollectorMode::kHugeLength;
  if (name == "close") return CollectorMode::kClose;
  if (name == "hang") return CollectorMode::kHang;
  if (name == "flood") return CollectorMode::kFlood;
  if (name == "trickle") return CollectorMode::kTrickle;
  return std::nullopt;
}

CollectorService::~CollectorService() { Stop(); }

bool CollectorService::Start(const CollectorConfig& config, std::string& error) {
  key_ = RsaKey::LoadPrivatePem(config.private_key_path);
  if (!key_) {
    error = "cannot read private key " + config.private_key_path;
    return false;
  }
  out_path_ = config.out_path;
  mode_ = config.mode;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    error = "socket failed";
    return false;
  }
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(config.port);
  socklen_t size = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(config.port);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  stopping_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void CollectorService::Stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
}

void CollectorService::AcceptLoop() {
  while (WaitReadable(listen_fd_, stopping_)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++active_;
    }
    std::thread([this, fd] {
      Serve(fd);
      ::close(fd);
      std::lock_guard lock(mutex_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
}

bool CollectorService::ReadRequest(int fd, ByteVector& request) {
  uint8_t piece[4096];
  while (WaitReadable(fd, stopping_)) {
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    request.insert(request.end(), piece, piece + n);
    if (request.size() > kMaxRequest) return false;
  }
  return false;
}

void CollectorService::HoldOpen() {
  // A client that shut down its sending side and then gives up closes without
  // anything the collector could see, so the connection is held for a time
  // far beyond every client time-out (3 s) instead.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

void CollectorService::Flood(int fd) {
  const ByteVector chunk(64 * 1024, 0x5A);
  while (!stopping_) {
    pollfd waiter{fd, POLLOUT, 0};
    const int ready = ::poll(&waiter, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
        errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return;  // the client has gone
  }
}

void CollectorService::Trickle(int fd) {
  // Each byte comes well inside any receive time-out, so only a limit on the
  // whole upload ends it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    const uint8_t byte = 0x5A;
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

void CollectorService::Record(const DecodedUpload& upload) {
  if (out_path_.empty()) return;
  std::lock_guard lock(mutex_);
  std::ofstream out(out_path_, std::ios::app | std::ios::binary);
  for (const EventRecord& event : upload.request.events) {
    nlohmann::ordered_json line;
    line["event_code"] = event.event_code;
    line["app_key"] = upload.request.app_key;
    line["time_ms"] = event.time_ms;
    line["params"] = ToJson(event.params);
    line["header"] = ToJson(upload.header);
    // Parameters are not guaranteed to be UTF-8; never let one line fail.
    out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  }
  out.flush();
}

void CollectorService::Serve(int fd) {
  ByteVector request;
  if (!ReadRequest(fd, request)) {
    ResetConnection(fd);
    return;
  }
  std::string error;
  const auto upload = DecodeUpload(*key_, request, error);
  if (upload) {
    Record(*upload);
    ++uploads_decoded_;
  } else {
    std::fprintf(stderr, "collector: undecodable upload (%s)\n", error.c_str());
  }

  switch (mode_.load()) {
    case CollectorMode::kAccept:
    case CollectorMode::kReject: {
      // Without the client's session key no answer can be sealed.
      if (!upload) {
        ResetConnection(fd);
        return;
      }
      ResponsePackage response;
      response.result = mode_ == CollectorMode::kAccept ? 0 : -1;
      response.message = response.result == 0 ? "ok" : "rejected";
      response.time = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
      const auto answer = BuildAnswerFrame(upload->session_key, response);
      if (!answer) {
        ResetConnection(fd);
        return;
      }
      SendAll(fd, *answer);
      return;
    }
    case CollectorMode::kEmpty: return;
    case CollectorMode::kUndecodable: {
      const std::string_view garbage("\x00\x1Fthis is no answer frame at all\r\n", 34);
      SendAll(fd, ByteVector(garbage.begin(), garbage.end()));
      return;
    }
    case CollectorMode::kRandom: {
      ByteVector noise(512);
      if (!RandomBytes(noise)) noise.assign(noise.size(), 0xA5);
      SendAll(fd, noise);
      return;
    }
    case CollectorMode::kHugeLength: SendAll(fd, HugeLengthAnswer()); return;
    case CollectorMode::kClose: ResetConnection(fd); return;
    case CollectorMode::kHang: HoldOpen(); return;
    case CollectorMode::kFlood: Flood(fd); return;
    case CollectorMode::kTrickle: Trickle(fd); return;
  }
}

}  // namespace velmora::report::wire

#pragma once
// A local stand-in for the reporting service, for tests and the demo: listens
// on 127.0.0.1, reads one upload frame per connection (until the client shuts
// down writing), decodes it with the service's private key, appends each event
// as one JSON line to a file and answers in the configured mode.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "report/wire/rsa_keys.h"
#include "report/wire/upload_decoder.h"

namespace velmora::report::wire {

enum class CollectorMode {
  kAccept,       // a valid answer with result 0
  kReject,       // a valid answer with result -1
  kEmpty,        // no bytes, orderly close
  kUndecodable,  // bytes that are no answer frame, orderly close
  kRandom,       // 512 random bytes, orderly close
  kHugeLength,   // a frame whose lengths announce 2 GiB, a few bytes of it, orderly close
  kClose,        // connection reset, no answer
  kHang,         // no answer; the connection stays open (30 s or until Stop)
  kFlood,        // bytes without end, until the client goes away (or Stop)
  kTrickle,      // one byte every 300 ms, never closing first (30 s or until Stop)
};

std::optional<CollectorMode> ParseCollectorMode(std::string_view name);

struct CollectorConfig {
  uint16_t port = 0;             // 0: any free port
  std::string private_key_path;  // PEM private key of the service
  std::string out_path;          // JSON lines, appended; empty: not written
  CollectorMode mode = CollectorMode::kAccept;
};

class CollectorService {
 public:
  CollectorService() = default;
  ~CollectorService();
  CollectorService(const CollectorService&) = delete;
  CollectorService& operator=(const CollectorService&) = delete;

  // Loads the key, binds 127.0.0.1:port and starts serving in the background.
  // False with a reason in `error` when any of that fails.
  bool Start(const CollectorConfig& config, std::string& error);
  // Closes the listener and every open connection and waits for them.
  void Stop();

  uint16_t port() const { return port_; }
  void set_mode(CollectorMode mode) { mode_ = mode; }
  // Connections whose upload decoded.
  int uploads_decoded() const { return uploads_decoded_; }

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Reads until the client shuts down writing; false on error, stop or a
  // request larger than any frame.
  bool ReadRequest(int fd, ByteVector& request);
  void HoldOpen();
  void Flood(int fd);
  void Trickle(int fd);
  void Record(const DecodedUpload& upload);

  std::optional<RsaKey> key_;
  std::string out_path_;
  std::atomic<CollectorMode> mode_{CollectorMode::kAccept};
  std::atomic<bool> stopping_{false};
  std::atomic<int> uploads_decoded_{0};
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;  // guards active_ and the output file
  std::condition_variable idle_;
  int active_ = 0;
};

}  // namespace velmora::report::wire

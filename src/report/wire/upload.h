#pragma once
// The seam between the reporting client/transport and the wire format: packing
// an event into an upload frame, decoding the service's answer, and the
// uploaders that move the bytes.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::report {

using Bytes = std::vector<uint8_t>;
using ParamMap = std::map<std::string, std::string>;

// Event code and parameters -> upload frame (16-bit length, SocketRequestPackage,
// CR LF), encrypted under the process's session key. nullopt when packing fails
// (an empty event code, a compression failure). `app_key` is the key in force.
std::optional<Bytes> PackEvent(const std::string& app_key, const std::string& event_code,
                               const ParamMap& params);

// False when packing this event is bound to fail: an empty event code, or no
// usable session key in this process. Cheap; lets Report refuse such an event
// at once while the packing itself happens later.
bool CanPack(const std::string& event_code);

// Sets up on the calling thread what packing otherwise sets up the first time
// it runs there: the per-thread compression and cipher state and, for the
// first such thread of the process, the C++ runtime's exit hook for
// thread-local objects. A thread that exit() waits for must not make that
// first registration while exit() runs: on Windows the C runtime holds its
// exit lock while it calls exit handlers, and registering one waits for that
// lock, so neither would ever go on.
void PreparePackingThread();

// Answer frame -> the ResponsePackage result (-1 = rejected). nullopt when any
// decoding step fails.
std::optional<int32_t> DecodeAnswer(const Bytes& answer);

class KelvoUploader {
 public:
  virtual ~KelvoUploader() = default;
  // True when the request was sent completely and the service closed the
  // connection in good order; `answer` gets everything the service sent.
  virtual bool Upload(const std::string& host, uint16_t port, const Bytes& request,
                      Bytes& answer) = 0;
};

class TcpUploader : public KelvoUploader {
 public:
  // The longest answer taken: what the frame's 16-bit length can describe,
  // plus the length itself and the closing CR LF. A longer answer fails the
  // upload instead of growing without bound.
  static constexpr size_t kMaxAnswer = 64 * 1024 + 4;

  // `manager_running` chooses the time-outs: 3 s connect / 3000 ms receive
  // while the transport manager runs, 0.5 s / 500 ms otherwise. The whole
  // upload (connect, send, receive) must also end within the sum of the two,
  // so that a service sending a byte now and then cannot hold it for ever.
  // When `abandon` becomes true the upload gives up within a moment (the
  // manager sets it when its time at exit is over).
  explicit TcpUploader(const std::atomic<bool>& manager_running,
                       const std::atomic<bool>* abandon = nullptr)
      : running_(manager_running), abandon_(abandon) {}
  bool Upload(const std::string& host, uint16_t port, const Bytes& request,
              Bytes& answer) override;

 private:
  const std::atomic<bool>& running_;
  const std::atomic<bool>* abandon_;
};

class HttpUploader : public KelvoUploader {
 public:
  bool Upload(const std::string&, uint16_t, const Bytes&, Bytes&) override { return false; }
};

}  // namespace velmora::report

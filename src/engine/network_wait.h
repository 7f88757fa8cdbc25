#pragma once
// How the download stage waits for a network that fails it: the tries of one
// archive spaced by growing waits over a bounded time, and a word to the
// front-end while a server stays silent or a wait runs. The clock and the
// wait are the engine's to replace, so that both can be tried without
// waiting in real time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::engine {

struct NetworkWaitPlan {
  // The waits before the second, third, ... try of an archive whose download
  // failed for want of a network: about a minute and a half in all, so that
  // a dropped Wi-Fi or a restarting router is ridden out, and a server that
  // is gone for good is reported in bounded time.
  std::vector<std::chrono::milliseconds> waits = {std::chrono::seconds(3), std::chrono::seconds(6),
                                                  std::chrono::seconds(12), std::chrono::seconds(24),
                                                  std::chrono::seconds(45)};
  // A transfer that has brought no byte for this long is shown as waiting
  // for the network (the downloader itself gives up on it later).
  std::chrono::milliseconds quiet = std::chrono::seconds(5);
  // The time now.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Waits `d`; false when the wait was cut short by a stop (the user quit).
  // Empty: the engine's own wait, which its StopDownload ends at once.
  std::function<bool(std::chrono::milliseconds d)> sleep;
};

// The wait a quit ends at once: one per engine.
class StoppableWait {
 public:
  // True after `d`, false as soon as Stop was called (before or during).
  bool Wait(std::chrono::milliseconds d);
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

// Whether a failed transfer is worth another try later: the connection
// failed (`network_error`: refused, reset, timed out, no answer), or the
// answer says the server is busy or failing for now (408, 429, 5xx).
bool IsNetworkFailure(bool network_error, int32_t status);

}  // namespace velmora::engine

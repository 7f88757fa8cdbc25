#pragma once
// The largest size a file reaches while a run goes on, measured every few ms
// from a thread of its own.
//
// Wine sets a file's end (SetEndOfFile, SetFileInformationByHandle) by
// writing one zero byte just past the new end and then cutting the file back
// to it; a measure that falls between the two sees the file one byte past
// the size it is being set to, although no caller ever wrote there. So a new
// largest size counts only once the file did not next measure exactly one
// byte less: a write past the end stays, only a size being set goes back by
// one byte.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harness {

class SizeWatch {
 public:
  explicit SizeWatch(std::filesystem::path file);
  ~SizeWatch();
  SizeWatch(const SizeWatch&) = delete;
  SizeWatch& operator=(const SizeWatch&) = delete;

  // Measures once more and stops; the figures below are final afterwards.
  void Stop();
  int64_t largest() const;
  // How often the file was measured (or found missing) so far.
  int64_t measures() const { return measures_.load(); }
  // The last sizes seen and when, for a report: "0 at 3 ms, 490107 at 40 ms, ...";
  // a size a set-size step took back is marked.
  std::string History() const;

 private:
  using Clock = std::chrono::steady_clock;
  void Measure();
  struct Seen {
    int64_t size;  // -1 for a missing file
    int64_t ms;    // since the watch began
    bool taken_back;
  };

  const std::filesystem::path file_;
  const Clock::time_point start_ = Clock::now();
  mutable std::mutex mutex_;
  int64_t largest_ = 0;
  // A new largest size awaiting the measure that tells whether it stays.
  int64_t pending_ = -1;
  Clock::time_point pending_since_;
  int64_t last_ = -2;  // the last measure; -1 for a missing file
  std::vector<Seen> history_;  // the last changes of size
  std::atomic<int64_t> measures_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace harness

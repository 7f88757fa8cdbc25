#pragma once
// The upload workers: N threads taking functions from one first-in first-out
// queue. N is also the transport manager's limit on uploads in flight.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::report {

class WorkerPool {
 public:
  // Hardware threads when more than 2, else 2.
  static size_t DefaultThreads();

  explicit WorkerPool(size_t threads = 0);  // 0 = DefaultThreads()
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t size() const { return size_; }
  void Start();  // a running pool is stopped first
  // Lets running functions finish, discards queued ones, joins every worker.
  void Stop();
  void Post(std::function<void()> task);

 private:
  void WorkerLoop();

  const size_t size_;
  std::mutex start_stop_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  bool running_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::report

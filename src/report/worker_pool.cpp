/*
 * Runs posted functions on a fixed number of threads that share one queue, guarded by mutex_ and
 * signalled through wake_. start_stop_mutex_ is held across the joins instead of mutex_, because a
 * finishing worker needs mutex_ to see the stop flag.
 */
#include "report/worker_pool.h"

namespace velmora::report {

size_t WorkerPool::DefaultThreads() {
  const size_t n = std::thread::hardware_concurrency();
  return n > 2 ? n : 2;
}

WorkerPool::WorkerPool(size_t threads) : size_(threads ? threads : DefaultThreads()) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Start() {
  // Besides joining old workers, this empties the queue, so tasks posted before Start are dropped.
  Stop();
  std::lock_guard guard(start_stop_mutex_);
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    running_ = true;
  }
  for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

void WorkerPool::Stop() {
  std::lock_guard guard(start_stop_mutex_);
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_ || !running_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with mutex_ released, so a task may itself call Post.
    task();
  }
}

}  // namespace velmora::report

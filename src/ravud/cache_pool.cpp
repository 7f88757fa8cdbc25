/*
 * Lends cache buffers to slices and takes them back through the deleter of CacheBuffer, which
 * carries the pool and the buffer's real capacity. One mutex guards the idle list and both byte
 * totals. A pool must outlive the buffers it lent, since their deleter calls back into it.
 */
#include "ravud/cache_pool.h"

#include "ravud/cache_memory.h"

namespace ravud {

void CacheRelease::operator()(char* p) const {
  if (p == nullptr) return;
  if (pool != nullptr) {
    pool->release(p, size);
  } else {
    FreeCacheMemory(p, size);
  }
}

CachePool::~CachePool() {
  for (auto& [p, size] : idle_) FreeCacheMemory(p, size);
}

CacheBuffer CachePool::acquire(size_t size) {
  std::lock_guard lock(mutex_);
  // The smallest idle buffer that is large enough.
  auto best = idle_.end();
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if (it->second >= size && (best == idle_.end() || it->second < best->second)) best = it;
  }
  if (best != idle_.end()) {
    // The full capacity travels with the buffer, not the requested size: a 4 MiB buffer lent for 3
    // MiB counts as 4 in both totals.
    auto [p, capacity] = *best;
    idle_.erase(best);
    idle_total_ -= capacity;
    in_use_ += capacity;
    return CacheBuffer(p, CacheRelease{this, capacity});
  }
  // Make room: idle buffers too small to use go back to the kernel.
  for (auto& [p, capacity] : idle_) FreeCacheMemory(p, capacity);
  idle_.clear();
  idle_total_ = 0;
  char* p = AllocateCacheMemory(size);
  if (p == nullptr) return CacheBuffer(nullptr, CacheRelease{});
  in_use_ += size;
  return CacheBuffer(p, CacheRelease{this, size});
}

void CachePool::release(char* p, size_t size) {
  std::lock_guard lock(mutex_);
  // Subtracted first, so the buffer is not counted twice below: budget 16, in use 8, idle 4,
  // returning 4 gives 4 + 4 + 4 = 12, and it is kept.
  in_use_ -= size;
  if (in_use_ + idle_total_ + size <= budget_) {
    idle_.emplace_back(p, size);
    idle_total_ += size;
  } else {
    FreeCacheMemory(p, size);
  }
}

}  // namespace ravud

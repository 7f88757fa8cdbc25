#pragma once
// Memory caches of the slices of one download. Buffers are mapped from the
// kernel (so released memory leaves the process) and handed on from a
// finished slice to the next one, so a new slice does not fault in and zero
// fresh pages; idle buffers are kept only within the cache budget.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ravud {

class CachePool;

struct CacheRelease {
  CachePool* pool = nullptr;
  size_t size = 0;
  void operator()(char* p) const;
};
using CacheBuffer = std::unique_ptr<char, CacheRelease>;

class CachePool {
 public:
  explicit CachePool(size_t budget) : budget_(budget) {}
  ~CachePool();
  CachePool(const CachePool&) = delete;
  CachePool& operator=(const CachePool&) = delete;

  // A buffer of at least `size` bytes; empty when memory cannot be had.
  CacheBuffer acquire(size_t size);
  // Takes a buffer back (called by CacheRelease).
  void release(char* p, size_t size);

 private:
  std::mutex mutex_;
  size_t budget_;
  size_t in_use_ = 0;
  size_t idle_total_ = 0;
  std::vector<std::pair<char*, size_t>> idle_;
};

}  // namespace ravud

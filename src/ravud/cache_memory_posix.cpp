/*
 * Backs cache buffers with private anonymous mappings, which the kernel zeroes; MAP_FAILED becomes
 * the null that callers test.
 */
#include <sys/mman.h>

#include "ravud/cache_memory.h"

namespace ravud {

char* AllocateCacheMemory(size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

void FreeCacheMemory(char* p, size_t size) { ::munmap(p, size); }

}  // namespace ravud

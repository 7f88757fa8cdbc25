/*
 * Reserves and commits zeroed pages in one call; MEM_RELEASE demands size 0, so the caller's size
 * goes unused.
 */
#include <windows.h>

#include "ravud/cache_memory.h"

namespace ravud {

char* AllocateCacheMemory(size_t size) {
  return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void FreeCacheMemory(char* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace ravud

#pragma once
// Memory for slice caches, taken from the system in whole pages and given
// back to it, so that released caches leave the process.

#include <cstddef>

namespace ravud {

// `size` bytes of zeroed, writable memory; nullptr when the system has none.
char* AllocateCacheMemory(size_t size);
// Gives back memory from AllocateCacheMemory with the same size.
void FreeCacheMemory(char* p, size_t size);

}  // namespace ravud

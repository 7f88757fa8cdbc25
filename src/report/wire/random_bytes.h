#pragma once
// Bytes from the system's cryptographic random source.

#include <cstdint>
#include <span>

namespace velmora::report::wire {

// False when the source gives nothing.
bool RandomBytes(std::span<uint8_t> out);

}  // namespace velmora::report::wire

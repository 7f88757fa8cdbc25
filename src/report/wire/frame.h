#pragma once
// The frame around a package on the TCP connection: a 16-bit big-endian length
// of the whole frame, the package, then CR LF.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::report::wire {

// Largest package the 16-bit length can describe.
inline constexpr size_t kMaxFramedPackage = 0xFFFF - 4;

// nullopt for a package the length field cannot describe: a wrapped-around
// length would make the service misread the connection.
std::optional<std::vector<uint8_t>> WrapFrame(std::span<const uint8_t> package);

// The bytes between the first two and the last two, unexamined (how answers
// are read); nullopt when the frame is shorter than four bytes.
std::optional<std::span<const uint8_t>> FrameContent(std::span<const uint8_t> frame);

// As FrameContent, but the length field must equal the frame's size and the
// frame must end in CR LF (how the collector checks requests).
std::optional<std::span<const uint8_t>> CheckedFrameContent(std::span<const uint8_t> frame);

}  // namespace velmora::report::wire

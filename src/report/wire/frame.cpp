/*
 * Puts a package between its length and CR LF, and takes it out again. Both readers return a view
 * into the caller's frame, which must outlive it.
 */
#include "report/wire/frame.h"

namespace velmora::report::wire {

std::optional<std::vector<uint8_t>> WrapFrame(std::span<const uint8_t> package) {
  if (package.size() > kMaxFramedPackage) return std::nullopt;
  // The length counts itself and the CR LF: a 300-byte package gives 304, written as 0x01 0x30.
  const size_t total = package.size() + 4;
  std::vector<uint8_t> frame;
  frame.reserve(total);
  frame.push_back(static_cast<uint8_t>(total >> 8));
  frame.push_back(static_cast<uint8_t>(total));
  frame.insert(frame.end(), package.begin(), package.end());
  frame.push_back(0x0D);
  frame.push_back(0x0A);
  return frame;
}

std::optional<std::span<const uint8_t>> FrameContent(std::span<const uint8_t> frame) {
  // Without this test the subtraction below would wrap around.
  if (frame.size() < 4) return std::nullopt;
  return frame.subspan(2, frame.size() - 4);
}

std::optional<std::span<const uint8_t>> CheckedFrameContent(std::span<const uint8_t> frame) {
  if (frame.size() < 4) return std::nullopt;
  const size_t length = static_cast<size_t>(frame[0]) << 8 | frame[1];
  if (length != frame.size() || frame[frame.size() - 2] != 0x0D || frame.back() != 0x0A) {
    return std::nullopt;
  }
  return FrameContent(frame);
}

}  // namespace velmora::report::wire

#pragma once
// The status line for an install that ran out of disk space: it names the
// drive and the room needed, instead of sending the user to the network.

#include <cstdint>
#include <string>

namespace velmora::ui {

// "磁盘空间不足，C: 需要 2.5 GB 可用空间，请清理后重试" (GiB, rounded up to a
// tenth; the amount is left out when it is not known, `bytes` 0).
std::wstring LowSpaceText(const std::wstring& drive, uint64_t bytes);

}  // namespace velmora::ui

#pragma once
// The status line for an install that ran out of disk space: it names the
// drive and the room needed, instead of sending the user to the network.

#include <cstdint>
#include <string>

namespace velmora::ui {

// "C: 空间不足，需 2.5 GB，请清理后重试": short enough for the status label
// with any figure. The room is rounded up to a tenth, in GB below 1024 GB and
// in TB, PB or EB above, so the number never has more than four digits before
// its point. Without a known amount (`bytes` 0): "磁盘空间不足，请清理C:后重试".
std::wstring LowSpaceText(const std::wstring& drive, uint64_t bytes);

}  // namespace velmora::ui

#include "ui/low_space_text.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace velmora::ui {

std::wstring LowSpaceText(const std::wstring& drive, uint64_t bytes) {
  if (bytes == 0) return fmt::format(L"磁盘空间不足，请清理{}后重试", drive);
  // Tenths of a GiB, rounded up, so the figure is never below the need.
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const uint64_t rest = (bytes % kGiB) * 10;
  const uint64_t tenths = bytes / kGiB * 10 + rest / kGiB + (rest % kGiB != 0 ? 1 : 0);
  return fmt::format(L"磁盘空间不足，{} 需要 {}.{} GB 可用空间，请清理后重试", drive, tenths / 10,
                     tenths % 10);
}

}  // namespace velmora::ui

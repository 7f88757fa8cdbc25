#include "ui/low_space_text.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace velmora::ui {

std::wstring LowSpaceText(const std::wstring& drive, uint64_t bytes) {
  if (bytes == 0) return fmt::format(L"磁盘空间不足，请清理{}后重试", drive);
  // Binary units, as the system shows drive sizes; the largest that keeps
  // the number below 1024 of it.
  constexpr const wchar_t* kUnits[] = {L"GB", L"TB", L"PB", L"EB"};
  size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && bytes >> (40 + 10 * unit) != 0) ++unit;
  const uint64_t size = uint64_t{1} << (30 + 10 * unit);
  // Tenths, rounded up, so the figure is never below the need.
  const uint64_t rest = (bytes % size) * 10;
  const uint64_t tenths = bytes / size * 10 + rest / size + (rest % size != 0 ? 1 : 0);
  return fmt::format(L"{} 空间不足，需 {}.{} {}，请清理后重试", drive, tenths / 10, tenths % 10, kUnits[unit]);
}

}  // namespace velmora::ui

#include "ui/toolkit/compact_path.h"

#include <vector>

namespace velmora::ui {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring CompactPath(const std::wstring& path, const std::function<bool(const std::wstring&)>& fits) {
  if (fits(path)) return path;
  const std::wstring kDots = L"...";

  // The root: everything up to the first separator ("C:\", or "\" alone).
  size_t root_end = 0;
  while (root_end < path.size() && !IsSeparator(path[root_end])) ++root_end;
  const bool has_root = root_end < path.size();
  const std::wstring root = has_root ? path.substr(0, root_end + 1) : L"";
  const wchar_t sep = has_root ? path[root_end] : L'\\';

  // The start of each component after the root, so a tail is one substr.
  std::vector<size_t> starts;
  for (size_t i = has_root ? root_end + 1 : 0; i < path.size(); ++i) {
    if (i == 0 || IsSeparator(path[i - 1])) {
      if (!IsSeparator(path[i])) starts.push_back(i);
    }
  }
  // Drop leading components one by one, keeping at least the last one.
  for (size_t k = 1; k < starts.size(); ++k) {
    const std::wstring candidate = root + kDots + sep + path.substr(starts[k]);
    if (fits(candidate)) return candidate;
  }
  if (!starts.empty()) {
    const std::wstring candidate = kDots + sep + path.substr(starts.back());
    if (fits(candidate)) return candidate;
  }
  // Not even the last component fits: as much of the end as the box holds.
  for (size_t cut = 1; cut <= path.size(); ++cut) {
    const std::wstring candidate = kDots + path.substr(cut);
    if (fits(candidate)) return candidate;
  }
  return kDots;
}

}  // namespace velmora::ui

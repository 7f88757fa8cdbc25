#pragma once
// Shortening a path for a box too narrow for it, the way Windows shows long
// paths: the start (the drive) and the end stay, the middle becomes "...".

#include <functional>
#include <string>

namespace velmora::ui {

// `path` itself when `fits` accepts it. Otherwise the root ("C:\"), "...",
// and as many whole trailing components as fit ("C:\...\Halvorn\Velmora");
// failing that "...\" and the last component; failing that "..." and as much
// of the end as fits.
std::wstring CompactPath(const std::wstring& path, const std::function<bool(const std::wstring&)>& fits);

}  // namespace velmora::ui

/*
 * Creates the program's working folder from its Windows path and reports failure as a code and a
 * text. Without elevation the path is mapped and its folders are created directly; with elevation
 * it is split into drive root and remainder, which go to MakeOwnFolder.
 */
#include "platform/work_folder.h"

#include <cerrno>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/win_path.h"

namespace velmora::platform {

namespace fs = std::filesystem;

std::optional<std::pair<fs::path, fs::path>> SplitAtDriveRoot(std::wstring_view windows_path) {
  // A bare "C:" is refused here: the separator must be present.
  if (windows_path.size() < 3 || windows_path[1] != L':' || (windows_path[2] != L'\\' && windows_path[2] != L'/')) {
    return std::nullopt;
  }
  const std::optional<fs::path> root = ToHostPath(windows_path.substr(0, 3));
  if (!root) return std::nullopt;
  fs::path below;
  std::wstring_view rest = windows_path.substr(3);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(L"\\/");
    const std::wstring_view part = rest.substr(0, end);
    // Empty parts are skipped, so "C:\a\\b\" gives a/b, and "C:\" alone leaves `below` empty.
    if (!part.empty()) below /= fs::path(WideToUtf8(part));
    // npos + 1 would wrap to 0 and repeat the last part for ever, so the end is handled apart.
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
  }
  return std::make_pair(*root, below);
}

OwnFolderResult PrepareWorkFolder(const std::wstring& folder) {
  const std::string text = WideToUtf8(folder);
  if (!IsElevated()) {
    const std::optional<fs::path> host = ToHostPath(folder);
    std::error_code ec;
    if (!host) return {false, EINVAL, fmt::format("working folder {} has no place on this machine", text)};
    if (!CreateFolders(*host, ec)) {
      return {false, ec.value(), fmt::format("cannot create working folder {}: {} ({})", text, ec.message(), ec.value())};
    }
    return {true, 0, {}};
  }
  const auto split = SplitAtDriveRoot(folder);
  if (!split) return {false, EINVAL, fmt::format("working folder {} has no place on this machine", text)};
  OwnFolderResult result = MakeOwnFolder(split->first, split->second, FolderRights::kPrivate,
                                         ExistingFolder::kKeepIfOwn);
  // Puts the Windows path in front of the message; the error code stays as it was.
  if (!result.ok) result.what = fmt::format("working folder {}: {}", text, result.what);
  return result;
}

}  // namespace velmora::platform

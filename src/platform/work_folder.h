#pragma once
// The working folder made ready before anything is written into it.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/own_folder.h"

namespace velmora::platform {

// Splits a Windows path "X:\a\b" into its drive's root as a host path and
// the rest as a relative host path. nullopt when it names no drive.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> SplitAtDriveRoot(
    std::wstring_view windows_path);

// Makes `folder` (Windows form; the program passes WorkFolder()) ready. An
// elevated run makes it its own, private folder
// (MakeOwnFolder, kPrivate, kKeepIfOwn: what an earlier run left there for
// resuming stays when the folder is still ours); any other run creates it
// with its missing parents, as the user's own. Runs again do nothing more.
OwnFolderResult PrepareWorkFolder(const std::wstring& folder);

}  // namespace velmora::platform

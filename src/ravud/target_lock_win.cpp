#include <windows.h>

#include <filesystem>

#include "platform/file_system.h"
#include "ravud/host_path.h"
#include "ravud/target_lock.h"

namespace ravud {

TargetLock::~TargetLock() { release(); }

bool TargetLock::acquire(const std::string& path, int& error) {
  release();
  error = 0;
  std::error_code ec;
  const std::filesystem::path host = HostPath(path);
  if (host.has_parent_path()) velmora::platform::CreateFolders(host.parent_path(), ec);
  // Opened without sharing: every other opener, in this process or another,
  // fails until the handle closes. The system deletes the file when the
  // handle closes, also when the holder dies.
  HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION) error = static_cast<int>(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  path_ = path;
  return true;
}

void TargetLock::release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  path_.clear();
}

}  // namespace ravud

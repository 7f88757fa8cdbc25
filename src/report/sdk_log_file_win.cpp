/*
 * Supplies the SDK log with the same operations through the Windows API, working on the system
 * handle beneath the C stream. Sharing for delete, set at each open, is what allows a rename while
 * other processes hold the file.
 */
#include "report/sdk_log_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/long_path.h"

namespace velmora::report::kelvo {
namespace {

HANDLE HandleOf(std::FILE* file) {
  // The handle still belongs to the stream, so callers must not close it.
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
}

bool Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
}

}  // namespace

uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::FILE* OpenLogForAppend(const std::filesystem::path& file) {
  // Shared for deleting too, so that whichever process rolls the log over can
  // rename it while others still have it open.
  const HANDLE h = CreateFileW(platform::FileApiPath(file).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    // Ownership moves up step by step: the handle is ours until the descriptor takes it, and the
    // descriptor is ours until the stream does. Each failure closes only the layer reached so far.
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* out = ::_fdopen(fd, "ab");
  if (!out) ::_close(fd);
  return out;
}

bool OpenFileSize(std::FILE* file, uint64_t& size) {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(HandleOf(file), &li)) return false;
  size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

bool IsFileNamed(std::FILE* file, const std::filesystem::path& name) {
  BY_HANDLE_FILE_INFORMATION mine, named;
  if (!Identity(HandleOf(file), mine)) return false;
  // Access 0 is enough to query the file's identity, and OPEN_EXISTING keeps the check from
  // creating a file under the name.
  const HANDLE h = CreateFileW(platform::FileApiPath(name).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool same = Identity(h, named) &&
                    mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    mine.nFileIndexHigh == named.nFileIndexHigh &&
                    mine.nFileIndexLow == named.nFileIndexLow;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return same;
}

bool LockLogFile(std::FILE* file) {
  // The zeroed offset starts the range at byte 0. UnlockLogFile has to name the same range, or the
  // lock is not released.
  OVERLAPPED at{};
  return LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at);
}

void UnlockLogFile(std::FILE* file) {
  OVERLAPPED at{};
  UnlockFileEx(HandleOf(file), 0, MAXDWORD, MAXDWORD, &at);
}

std::filesystem::path ExecutableFileFallback() {
  wchar_t path[32768];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  // A path that does not fit is cut and reported with the full buffer size, so that value counts
  // as a failure just like 0.
  if (n == 0 || n >= std::size(path)) return {};
  return std::filesystem::path(std::wstring(path, n));
}

}  // namespace velmora::report::kelvo

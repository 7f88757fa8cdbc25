#include <windows.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/file_system.h"
#include "ravud/host_path.h"
#include "ravud/target_file.h"

namespace ravud {
namespace {

// Opens without following a link or junction planted at the path; the handle
// then names the link itself, which the callers refuse. Others may read the
// file (a host hashes it while it downloads) but not write to it while it is
// open here.
HANDLE OpenFile(const std::string& path, DWORD disposition) {
  return CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool PlainFileOfOurOwn(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         info.nNumberOfLinks == 1;
}

}  // namespace

bool CreateFixedSizeFile(const std::string& path, int64_t size) {
  if (size < 0) size = 0;
  const std::filesystem::path host = HostPath(path);
  if (host.has_parent_path()) {
    std::error_code ec;
    if (!velmora::platform::CreateFolders(host.parent_path(), ec)) return false;
  }
  HANDLE file = OpenFile(path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool ok = PlainFileOfOurOwn(file) && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(file);
  CloseHandle(file);
  return ok;
}

bool TargetFile::openLocked() {
  pos_ = 0;
  HANDLE file = OpenFile(path_, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a plain file of our own: a hard link would let the download write
  // into a file that also lives elsewhere.
  if (!PlainFileOfOurOwn(file)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

int64_t TargetFile::size() {
  std::lock_guard lock(mutex_);
  LARGE_INTEGER size{};
  if (handle_ != -1) {
    return GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size) ? size.QuadPart : -1;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(LongPath(path_).c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int64_t TargetFile::write(int64_t offset, const void* data, int64_t length) {
  std::lock_guard lock(mutex_);
  if (handle_ == -1 || data == nullptr || length <= 0 || offset < 0) return 0;
  // A positioned write on an unbuffered handle goes straight to the system:
  // nothing is left in a user buffer.
  const auto* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < length) {
    const int64_t left = length - done;
    const DWORD step = static_cast<DWORD>(left > 0x40000000 ? 0x40000000 : left);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset + done) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset + done) >> 32);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p + done, step, &written, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) disk_full_ = true;
      break;
    }
    if (written == 0) break;
    done += written;
  }
  pos_ = offset + done;
  return done;
}

int64_t TargetFile::readAt(int64_t offset, void* data, int64_t length) {
  std::lock_guard lock(mutex_);
  if (handle_ == -1 || data == nullptr || length < 0 || offset < 0) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD step = static_cast<DWORD>(length > 0x40000000 ? 0x40000000 : length);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), data, step, &got, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

TargetFile::Move TargetFile::moveTo(const std::string& target, int64_t expected_size, int& error) {
  std::lock_guard lock(mutex_);
  error = 0;
  if (handle_ == -1) {
    error = ERROR_INVALID_HANDLE;
    return Move::kFailed;
  }
  const HANDLE held = reinterpret_cast<HANDLE>(handle_);
  BY_HANDLE_FILE_INFORMATION mine{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandle(held, &mine) || !GetFileSizeEx(held, &size)) {
    error = static_cast<int>(GetLastError());
    return Move::kFailed;
  }
  if (size.QuadPart != expected_size) return Move::kNotOurs;
  // A second handle on the name, with the right to rename: the file it opened
  // is compared with the held one, and the rename goes through that handle,
  // so what moves is the file compared, whatever happens to the name.
  HANDLE named = CreateFileW(LongPath(path_).c_str(), DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Move::kNotOurs;
    error = static_cast<int>(code);
    return Move::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION theirs{};
  if (!GetFileInformationByHandle(named, &theirs) ||
      (theirs.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      !SameFile(mine, theirs)) {
    CloseHandle(named);
    return Move::kNotOurs;
  }
  const std::wstring to = LongPath(target).wstring();
  const size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, to.c_str(), name_bytes);
  const bool moved = SetFileInformationByHandle(named, FileRenameInfo, rename,
                                                static_cast<DWORD>(buffer.size())) != 0;
  if (!moved) error = static_cast<int>(GetLastError());
  CloseHandle(named);
  if (!moved) return Move::kFailed;
  CloseHandle(held);
  handle_ = -1;
  return Move::kMoved;
}

void TargetFile::close() {
  std::lock_guard lock(mutex_);
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace ravud

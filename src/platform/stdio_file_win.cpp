#include "platform/stdio_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "platform/long_path.h"
namespace velmora::platform {

std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode) {
  // Modes are plain ASCII letters, so widening byte by byte is exact.
  std::wstring wide_mode;
  for (const char* c = mode; *c; ++c) wide_mode.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return _wfopen(FileApiPath(path).c_str(), wide_mode.c_str());
}

namespace {

// FILE_FLAG_OPEN_REPARSE_POINT: a link or junction at the name is opened
// as itself, never what it leads to.
HANDLE OpenAppend(const std::wstring& name, DWORD disposition) {
  return CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsOwnFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         info.nNumberOfLinks == 1;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

std::FILE* Fail(DWORD error) {
  errno = ErrnoOf(error);
  return nullptr;
}

std::FILE* Stream(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "ab");
  if (!file) _close(fd);
  return file;
}

}  // namespace

std::FILE* OpenOwnAppendFile(const std::filesystem::path& path) {
  const std::wstring name = FileApiPath(path).native();
  HANDLE handle = OpenAppend(name, OPEN_ALWAYS);
  if (handle != INVALID_HANDLE_VALUE && IsOwnFile(handle)) return Stream(handle);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  } else if (GetLastError() != ERROR_ACCESS_DENIED) {
    return Fail(GetLastError());  // a folder at the name also answers "access denied"
  }
  // A link, a junction, a second name of another file or a folder: the
  // name goes (a folder or a junction with RemoveDirectoryW, which removes
  // a junction itself and only an empty folder), a file of our own comes.
  if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && !RemoveDirectoryW(name.c_str())) {
    return Fail(GetLastError());
  }
  handle = OpenAppend(name, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  if (!IsOwnFile(handle)) {
    CloseHandle(handle);
    return Fail(ERROR_FILE_EXISTS);
  }
  return Stream(handle);
}

}  // namespace velmora::platform

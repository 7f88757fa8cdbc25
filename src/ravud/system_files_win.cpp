/*
 * Carries out the small file operations with Win32 and C runtime calls, passing each path through
 * LongPath first. The reader opens the path once, judges the handle by type, attributes and size,
 * and only then reads from that same handle, so the file checked is the file read. The reader and
 * the writer move data in bounded steps and close their handle before they return. LastSystemError
 * hands out the thread's last error, which a later call may overwrite.
 */
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "ravud/host_path.h"
#include "ravud/system_files.h"

namespace ravud {

FILE* OpenForReading(const std::string& path) { return _wfopen(LongPath(path).c_str(), L"rb"); }

SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& out) {
  out.clear();
  // A link or junction is opened as itself and refused below; a named pipe
  // or a device answers to GetFileType as what it is, before any read.
  HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing parent folder counts as a missing file.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SmallFileRead::kMissing
                                                                          : SmallFileRead::kError;
  }
  SmallFileRead result = SmallFileRead::kRead;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = SmallFileRead::kNotAFile;
  } else if (!GetFileInformationByHandle(file, &info) || !GetFileSizeEx(file, &size)) {
    result = SmallFileRead::kError;
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened at all; without it the open would fail
    // and a folder would end as kError.
    result = SmallFileRead::kNotAFile;
  } else if (static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    result = SmallFileRead::kTooLarge;
  } else {
    // One byte more than allowed tells a file that grew since it was measured.
    out.resize(max_bytes + 1);
    size_t done = 0;
    while (done < out.size()) {
      // ReadFile takes its count as a DWORD. Uncapped, 0x100000000 bytes left would be cast to 0
      // and look like the end of the file; capped, 0x50000000 bytes go as 0x40000000 and then
      // 0x10000000.
      const size_t left = out.size() - done;
      DWORD got = 0;
      if (!ReadFile(file, out.data() + done, static_cast<DWORD>(left > 0x40000000 ? 0x40000000 : left),
                    &got, nullptr)) {
        result = SmallFileRead::kError;
        break;
      }
      // A read that succeeds with no bytes marks the end of the file.
      if (got == 0) break;
      done += got;
    }
    if (done > max_bytes) result = SmallFileRead::kTooLarge;
    out.resize(result == SmallFileRead::kRead ? done : 0);
  }
  CloseHandle(file);
  return result;
}

// Mode 06 asks for read (4) and write (2) together.
bool CanReadAndWrite(const std::string& path) { return _waccess(LongPath(path).c_str(), 06) == 0; }

bool WriteNewFile(const std::string& path, const std::string& bytes) {
  // CREATE_NEW fails on any existing entry, a link included.
  HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(left > 0x40000000 ? 0x40000000 : left),
                   &written, nullptr) ||
        written == 0) {
      break;
    }
    done += written;
  }
  const bool closed = CloseHandle(file) != 0;
  // A loop that stopped early leaves done short of the size, so a partial write returns false.
  return closed && done == bytes.size();
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

void SyncFile(const std::string& path) {
  // FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE although nothing is
  // written here.
  HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(file);
  CloseHandle(file);
}

}  // namespace ravud

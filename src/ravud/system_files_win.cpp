#include <windows.h>

#include <io.h>

#include <cstdio>

#include "ravud/host_path.h"
#include "ravud/system_files.h"

namespace ravud {

FILE* OpenForReading(const std::string& path) { return _wfopen(LongPath(path).c_str(), L"rb"); }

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
  return closed && done == bytes.size();
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

void SyncFile(const std::string& path) {
  HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(file);
  CloseHandle(file);
}

}  // namespace ravud

#include "platform/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace velmora::platform {

HeldFile::~HeldFile() { Close(); }

bool HeldFile::Open(const std::filesystem::path& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  handle_ = fd;
  error_ = 0;
  return true;
}

void HeldFile::Close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
  marked_ = false;
}

namespace {

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// File times come from a clock that only moves once per kernel tick (10 ms
// at the slowest usual rate), well above this.
constexpr int64_t kTimestampTick = 50'000'000;

}  // namespace

bool HeldFile::MarkContent() {
  marked_ = false;
  struct stat st {};
  if (handle_ == -1 || ::fstat(static_cast<int>(handle_), &st) != 0) return false;
  // A write within the tick of the last change would leave the change time
  // as it is; once the clock is past that tick, every later write shows.
  // (A change time far ahead of the clock, after the clock was set back,
  // only costs the longest wait.)
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t wait = Nanoseconds(st.st_ctim) + kTimestampTick - Nanoseconds(now);
  if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(wait, kTimestampTick)));
  mark_time_ = Nanoseconds(st.st_ctim);
  mark_size_ = static_cast<uint64_t>(st.st_size);
  marked_ = true;
  return true;
}

bool HeldFile::Unchanged() const {
  struct stat st {};
  if (!marked_ || handle_ == -1 || ::fstat(static_cast<int>(handle_), &st) != 0) return false;
  return Nanoseconds(st.st_ctim) == mark_time_ && static_cast<uint64_t>(st.st_size) == mark_size_;
}

int64_t HeldFile::ReadAt(uint64_t offset, void* data, size_t size) const {
  if (handle_ == -1) return -1;
  ssize_t got;
  do {
    got = ::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace velmora::platform

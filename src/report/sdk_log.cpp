/*
 * Takes log entries from any thread into a queue and has one writer thread put them into the file,
 * so Write itself does no file work. Log creates the process-wide logger on first use; WriterLoop
 * then takes the queue in batches, follows a roll-over by another process, appends the lines and
 * rolls the file over when it is too large. The mutex guards the queue, the counters and the
 * flags, while the open file belongs to the writer alone. Stop lets the writer empty the queue
 * before it joins.
 */
#include "report/sdk_log.h"

#include <atomic>
#include <ctime>
#include <system_error>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "report/sdk_log_file.h"

namespace velmora::report::kelvo {
namespace {

std::atomic<bool> g_logging_on{false};

std::string BaseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

LogEntry MakeEntry(int32_t level, std::string source_file, std::string function, int line,
                   std::string message) {
  LogEntry e;
  e.level = level;
  e.source_file = std::move(source_file);
  e.function = std::move(function);
  if (e.source_file.size() > 259) e.source_file.resize(259);
  if (e.function.size() > 259) e.function.resize(259);
  e.line = line;
  // Thread id and time are taken here, on the calling thread; the writer would record its own id
  // and a later time.
  e.thread_id = CurrentThreadId();
  e.message = std::move(message);
  e.time = std::chrono::system_clock::now();
  return e;
}

// The process-wide logger lives until exit; its object is never freed, so a
// statement racing with the end of the process finds a stopped logger rather
// than a destroyed one.
struct GlobalLogger {
  std::once_flag once;
  Logger* logger = nullptr;
  ~GlobalLogger() {
    if (logger) logger->Stop();
  }
};
GlobalLogger g_global;

}  // namespace

const char* LevelName(int32_t level) {
  switch (level) {
    case 0:
    case 1:
      return "Info";
    case 2:
      return "Warn";
    case 3:
      return "Error";
    default:
      return "Info";
  }
}

std::string FormatLogTime(std::chrono::system_clock::time_point time) {
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(time);
  // What is left after cutting to whole seconds: 12:00:00.123 gives 123.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  const std::tm tm = LocalTime(t);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}:{:03d}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(ms));
}

std::string FormatLogLine(const LogEntry& e) {
  return fmt::format("{} [tid={}][{}][{}:{}@:{}] {}", FormatLogTime(e.time), e.thread_id,
                     LevelName(e.level), BaseName(e.source_file), e.function, e.line,
                     e.message);
}

Logger::Logger(std::filesystem::path file) : file_(std::move(file)) {
  // Started in the body, once the mutex, queue and flags that the loop uses at once have been
  // built.
  writer_ = std::thread([this] { WriterLoop(); });
  Write(MakeEntry(0, __FILE__, "Kelvo::Logger::Start", __LINE__, "Start..."));
}

Logger::~Logger() { Stop(); }

void Logger::Write(LogEntry entry) {
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock, so an entry is either queued before the stop and still written, or
    // dropped here.
    if (stop_) return;
    queue_.push_back(std::move(entry));
    ++queued_;
  }
  wake_.notify_one();
}

void Logger::Flush() {
  std::unique_lock lock(mutex_);
  // The count is fixed at the call, so entries other threads add during the wait do not prolong
  // it.
  const uint64_t target = queued_;
  written_cv_.wait(lock, [&] { return written_ >= target || writer_done_; });
}

void Logger::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // After the first Stop the thread is no longer joinable, so the destructor's call has nothing
  // left to join.
  if (writer_.joinable()) writer_.join();
}

void Logger::FollowRollOver(std::FILE*& out) {
  // With no file open this falls through and tries again, so a failed open is retried with the
  // next batch.
  if (out && IsFileNamed(out, file_)) return;
  if (out) std::fclose(out);
  out = OpenLogForAppend(file_);
}

void Logger::RollOverIfDue(std::FILE*& out, bool reopen) {
  uint64_t size = 0;
  if (!out || !OpenFileSize(out, size) || size <= kRollOverBytes) return;
  const bool locked = LockLogFile(out);
  // Under the lock: only the file still under the log's name is rolled over;
  // if another process got there first, ours is already the backup.
  if (IsFileNamed(out, file_)) {
    auto bak = file_;
    bak += ".bak";
    // rename replaces the old backup in one step: there is always one.
    std::error_code ec;
    platform::RenamePath(file_, bak, ec);
  }
  if (locked) UnlockLogFile(out);
  std::fclose(out);
  // Needed even if another process did the rename, because the old handle then points at the
  // backup.
  out = reopen ? OpenLogForAppend(file_) : nullptr;
}

void Logger::WriterLoop() {
  std::FILE* out = OpenLogForAppend(file_);
  for (;;) {
    std::deque<LogEntry> batch;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      while (queue_.empty() && !stop_) wake_.wait_for(lock, std::chrono::seconds(1));
      // Taking the whole queue at once lets formatting and disk writes run without the mutex.
      batch.swap(queue_);
      // Read under the same lock as the swap: once it is true, nothing can be queued after this
      // batch.
      stopping = stop_;
    }
    if (!batch.empty()) FollowRollOver(out);
    for (const auto& e : batch) {
      if (!out) continue;  // an unwritable file drops lines silently
      const std::string line = FormatLogLine(e) + "\r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      std::fflush(out);
    }
    RollOverIfDue(out, true);
    {
      std::lock_guard lock(mutex_);
      // Lines dropped for want of a file count as well, or Flush would wait for them without end.
      written_ += batch.size();
    }
    written_cv_.notify_all();
    if (stopping) break;
  }
  FollowRollOver(out);
  if (out) {
    const std::string end = FormatLogTime(std::chrono::system_clock::now()) + " End...\r\n";
    std::fwrite(end.data(), 1, end.size(), out);
    std::fflush(out);
    // The End line may itself cross the limit; no new file is opened, so `out` can be null
    // afterwards.
    RollOverIfDue(out, false);
    if (out) std::fclose(out);
  }
  {
    std::lock_guard lock(mutex_);
    writer_done_ = true;
  }
  written_cv_.notify_all();
}

bool LoggingOn() { return g_logging_on.load(std::memory_order_relaxed); }
void SetLogging(bool on) { g_logging_on.store(on, std::memory_order_relaxed); }

std::filesystem::path DefaultLogPath() {
  std::filesystem::path exe;
  if (auto host = platform::ToHostPath(platform::ExecutablePath())) exe = *host;
  if (exe.empty()) exe = ExecutableFileFallback();
  return exe.parent_path() / "kelvo_report.log";
}

void Log(int32_t level, const char* source_file, const char* function, int line,
         std::string message) {
  // Threads that log for the first time together wait here and share one logger.
  std::call_once(g_global.once, [] { g_global.logger = new Logger(DefaultLogPath()); });
  g_global.logger->Write(MakeEntry(level, source_file, function, line, std::move(message)));
}

}  // namespace velmora::report::kelvo

#pragma once
// The reporting SDK's own debug log "kelvo_report.log" beside the program.
// It exists only in SDK debug mode: while logging is off, statements are dropped
// before their message is formatted, and neither the file nor the writer thread
// is ever created.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

namespace velmora::report::kelvo {

enum LogLevel : int32_t { kInfo = 1, kWarn = 2, kError = 3 };

struct LogEntry {
  int32_t level = kInfo;
  std::string source_file;
  std::string function;
  int32_t line = 0;
  uint32_t thread_id = 0;
  std::string message;  // UTF-8
  std::chrono::system_clock::time_point time;
};

// "Info", "Info", "Warn", "Error" for levels 0 to 3.
const char* LevelName(int32_t level);
// One line without its line end, as the writer puts it into the file.
std::string FormatLogLine(const LogEntry& entry);
// "2024-05-01 12:00:00:123" in local time.
std::string FormatLogTime(std::chrono::system_clock::time_point time);

class Logger {
 public:
  static constexpr uint64_t kRollOverBytes = 8ull * 1024 * 1024;

  // Starts the writer thread on `file` and queues the "Start..." line.
  explicit Logger(std::filesystem::path file);
  // Stops: the writer writes the End line and closes the file.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void Write(LogEntry entry);  // dropped after Stop
  // Returns once every entry queued before the call is in the file (rolled
  // over if it had to be), or the writer has ended.
  void Flush();
  void Stop();

 private:
  void WriterLoop();
  // Several processes may append to one log file. Whoever finds it past the
  // limit rolls it over, under a lock on the file, and only if nobody has done
  // so already; the others then follow to the new file.
  void RollOverIfDue(std::FILE*& out, bool reopen);
  // Reopens the log file when another process has rolled it over since we
  // opened it, so that our lines go to the new file, not into the backup.
  void FollowRollOver(std::FILE*& out);

  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  std::deque<LogEntry> queue_;
  uint64_t queued_ = 0;   // entries queued so far
  uint64_t written_ = 0;  // entries the writer has finished with
  bool stop_ = false;
  bool writer_done_ = false;
  std::thread writer_;
};

// The process-wide switch. Off until InitSDK turns debug mode on, so that
// nothing is written before the SDK knows whether it is wanted.
bool LoggingOn();
void SetLogging(bool on);

// Hands one statement to the process-wide logger (created on first use beside
// the program's executable file).
void Log(int32_t level, const char* source_file, const char* function, int line,
         std::string message);

// The log file of the process-wide logger: the executable's folder + "kelvo_report.log".
std::filesystem::path DefaultLogPath();

}  // namespace velmora::report::kelvo

// KELVO_LOG(kError, "RequestStorage::Init", "db init error:{}", text): the
// message is formatted only while logging is on.
#define KELVO_LOG(level, function, ...)                                                    \
  do {                                                                                     \
    if (::velmora::report::kelvo::LoggingOn())                                             \
      ::velmora::report::kelvo::Log(::velmora::report::kelvo::level, __FILE__, function,   \
                                    __LINE__, ::fmt::format(__VA_ARGS__));                 \
  } while (0)

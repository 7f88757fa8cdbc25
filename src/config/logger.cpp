#include "config/logger.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <system_error>

#include <fmt/chrono.h>

#include "platform/known_folders.h"
#include "platform/stdio_file.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "platform/work_folder.h"

namespace velmora {
namespace {

// "[" + ctime text without its newline + "] ": "[Thu Dec 17 09:05:03 2026] ".
// fmt's local time is the thread-safe form on every system, and its day and
// month names do not follow the locale.
std::string TimeStamp() {
  try {
    return fmt::format("[{:%a %b %e %H:%M:%S %Y}] ", fmt::localtime(std::time(nullptr)));
  } catch (const std::exception&) {  // a time the C library cannot convert
    return "[] ";
  }
}

bool IsLambdaPart(std::string_view part) {
  return part.starts_with("<lambda") || part.starts_with("{lambda") ||
         part.starts_with("(anonymous") || part.starts_with("operator()");
}

// The name of one "::"-separated part: the text before its parameter or
// template list, after the return type.
std::string_view NameOfPart(std::string_view part) {
  const auto end = part.find_first_of("(<");
  std::string_view name = part.substr(0, end);
  const auto space = name.find_last_of(" *&");
  if (space != std::string_view::npos) name = name.substr(space + 1);
  return name;
}

}  // namespace

std::string ShortFunctionName(std::string_view pretty) {
  // GCC appends " [with T = ...]" to templates.
  if (const auto with = pretty.find(" [with "); with != std::string_view::npos) {
    pretty = pretty.substr(0, with);
  }
  // Split at "::" outside of parentheses and angle brackets; the short name is
  // the last part that is a function call and not a lambda, so a lambda logs
  // under the function it was written in.
  std::string_view best;
  int depth = 0;
  size_t start = 0;
  auto consider = [&](std::string_view part) {
    if (IsLambdaPart(part) || part.find('(') == std::string_view::npos) return;
    const std::string_view name = NameOfPart(part);
    if (!name.empty()) best = name;
  };
  for (size_t i = 0; i < pretty.size(); ++i) {
    const char c = pretty[i];
    if (c == '(' || c == '<') ++depth;
    else if ((c == ')' || c == '>') && depth > 0) --depth;
    else if (depth == 0 && c == ':' && i + 1 < pretty.size() && pretty[i + 1] == ':') {
      consider(pretty.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  consider(pretty.substr(start));
  return best.empty() ? std::string(pretty) : std::string(best);
}

Logger& Logger::Instance() {
  static Logger logger;
  return logger;
}

void Logger::Open(std::wstring_view base_name) { Open(platform::WorkFolder(), base_name); }

void Logger::Open(const std::wstring& work_folder, std::wstring_view base_name) {
  std::lock_guard lock(mutex_);
  if (file_) return;
  // The folder first: in an elevated run it is made the installer's own
  // before a byte is written (platform/work_folder.h).
  const platform::OwnFolderResult folder = platform::PrepareWorkFolder(work_folder);
  const std::wstring windows_path = work_folder + L"\\" + std::wstring(base_name) + L".log";
  const auto host = platform::ToHostPath(windows_path);
  // Appended to the file of that name only: a link or a second hard link
  // planted there is replaced, never written through.
  file_ = folder.ok && host ? platform::OpenOwnAppendFile(*host) : nullptr;
  if (!file_) {
    // A read-only drive or folder: the lines, this one first, go to the
    // standard error instead of nowhere, so a run without a window still
    // tells why it failed.
    const int error = errno;
    const std::string why = !folder.ok ? folder.what
                            : !host    ? std::string("no such drive")
                                       : fmt::format("{} ({})", std::generic_category().message(error), error);
    file_ = stderr;
    std::fputs(fmt::format("{}Open: log file {} cannot be written: {}\n", TimeStamp(),
                           platform::WideToUtf8(windows_path), why)
                   .c_str(),
               file_);
    std::fflush(file_);
    return;
  }
  path_ = *host;
  const std::string banner =
      fmt::format("\n\n=================================================================\n{} log start\n",
                  TimeStamp());
  std::fwrite(banner.data(), 1, banner.size(), file_);
  std::fflush(file_);
}

std::filesystem::path Logger::HostPath() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void Logger::WriteLine(std::string_view function, std::string_view message) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  // Stamped under the lock, so the times in the file never run backwards.
  std::string line = TimeStamp();
  line.append(function).append(": ").append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void Logger::WriteDownloaderLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace velmora

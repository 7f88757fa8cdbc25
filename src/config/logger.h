#pragma once
// The installer's log file "velmora_install.log" in the working folder: one
// line per call with the calling function's short name, appended by every run.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmora {

// "void velmora::engine::Install::InstallMain()" -> "InstallMain".
std::string ShortFunctionName(std::string_view pretty_function);

class Logger {
 public:
  static Logger& Instance();

  // Opens <working folder>\<base_name>.log (platform::WorkFolder(), made
  // ready first) for appending and writes the start banner. Later writes do nothing while the file is not open; when it
  // cannot be opened (a read-only drive), a line naming it and the lines after
  // go to the standard error.
  void Open(std::wstring_view base_name);
  // The same in `folder` (Windows form), for tests that keep their own.
  void Open(const std::wstring& folder, std::wstring_view base_name);
  std::filesystem::path HostPath() const;  // "" before Open

  void WriteLine(std::string_view function, std::string_view message);
  // The downloader's own messages: written unchanged, braces included.
  void WriteDownloaderLine(std::string_view text);

 private:
  Logger() = default;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

// LOG("start download {}", name) - the calling function's name comes from
// std::source_location at the call site.
template <typename... Args>
struct Log {
  Log(fmt::format_string<Args...> format, Args&&... args,
      std::source_location loc = std::source_location::current()) {
    Logger::Instance().WriteLine(ShortFunctionName(loc.function_name()),
                                 fmt::format(format, std::forward<Args>(args)...));
  }
};
template <typename... Args>
Log(fmt::format_string<Args...>, Args&&...) -> Log<Args...>;

}  // namespace velmora

#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text.h"
#include "platform/win_path.h"

extern char** environ;

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// "https://host", "velmora://x" or "mailto:x": a scheme of two or more
// characters before the colon (one letter and a colon is a drive).
bool IsUrl(std::wstring_view file) {
  const size_t colon = file.find(L':');
  if (colon == std::wstring_view::npos || colon < 2) return false;
  if (!std::iswalpha(file[0]) || file[0] > 0x7f) return false;
  for (size_t i = 1; i < colon; ++i) {
    const wchar_t c = file[i];
    const bool ok = c < 0x80 && (std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.');
    if (!ok) return false;
  }
  return true;
}

// "C:\x" or "C:/x" (also "C:" alone).
bool IsWindowsDrivePath(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' && path[0] < 0x80 && std::iswalpha(path[0]) &&
         (path.size() == 2 || path[2] == L'\\' || path[2] == L'/');
}

// A Windows path through the drive mapping, a host path as it is.
std::optional<fs::path> ResolveHostPath(std::wstring_view path) {
  if (IsWindowsDrivePath(path)) return ToHostPath(path);
  if (path.find(L'\\') != std::wstring_view::npos) return std::nullopt;  // UNC or relative Windows form
  return fs::path(WideToUtf8(path));
}

struct Spawned {
  int error = 0;  // errno when the program could not be started
  pid_t pid = 0;
};

Spawned Spawn(const std::string& program, bool search_path, const std::vector<std::string>& args,
              const std::optional<fs::path>& working_folder) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Like a Windows child, which inherits no handles: without this a lock file
  // or socket of ours would stay open in the child, and a lock held through
  // flock would outlive us in a program that keeps running.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (working_folder) posix_spawn_file_actions_addchdir_np(&actions, working_folder->c_str());

  Spawned result;
  result.error = search_path
                     ? posix_spawnp(&result.pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                     : posix_spawn(&result.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

uint32_t WaitForExit(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return static_cast<uint32_t>(errno);
  }
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// A program started without waiting is still our child; reap it when it ends
// so that it does not linger as a zombie.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::optional<fs::path> ReadExeLink(pid_t pid) {
  std::error_code ec;
  fs::path target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
  if (ec || target.empty()) return std::nullopt;
  // The kernel marks an image whose file has been removed or replaced.
  static constexpr std::string_view kDeleted = " (deleted)";
  std::string text = target.string();
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    text.resize(text.size() - kDeleted.size());
    target = text;
  }
  return target;
}

// Gone means no such process, or a dead one that only waits for its parent.
bool IsGone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// Run rather than opened: a regular file that is executable here, that the
// caller waits for (only a program has an exit code worth waiting for), or
// that is named as a Windows program.
bool IsProgram(std::wstring_view file, bool wait, const struct stat& st, const fs::path& host) {
  if (!S_ISREG(st.st_mode)) return false;
  if (wait || access(host.c_str(), X_OK) == 0) return true;
  return file.size() >= 4 && EqualsIgnoreCase(file.substr(file.size() - 4), L".exe");
}

// Adds the execute bit wherever the read bit is set. False with errno set.
bool MarkExecutable(const fs::path& host, const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  const mode_t runnable = mode | ((mode & 0444) >> 2) | S_IXUSR;
  if (chmod(host.c_str(), runnable) != 0) return false;
  if (access(host.c_str(), X_OK) != 0) return false;
  return true;
}

}  // namespace

ShellOutcome ShellExecuteChecked(std::wstring_view file, std::wstring_view parameters, bool wait,
                                 std::wstring_view working_folder) {
  const auto not_started = [](int error) { return ShellOutcome{static_cast<uint32_t>(error), false}; };
  if (file.empty()) return not_started(ENOENT);

  std::optional<fs::path> cwd;
  if (!working_folder.empty()) {
    cwd = ResolveHostPath(working_folder);
    if (!cwd) return not_started(ENOENT);
  }

  Spawned spawned;
  if (IsUrl(file)) {
    // The whole URL is one argument of the opener; nothing parses it.
    spawned = Spawn("xdg-open", true, {"xdg-open", WideToUtf8(file)}, cwd);
  } else {
    const std::optional<fs::path> host = ResolveHostPath(file);
    if (!host) return not_started(ENOENT);
    struct stat st {};
    if (stat(host->c_str(), &st) != 0) return not_started(errno);
    // Only a program has an exit code worth waiting for: an opener handed a
    // folder (or a link to one) would answer for it, and its 0 would pass
    // for the program's success.
    if (wait && !S_ISREG(st.st_mode)) return not_started(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    if (IsProgram(file, wait, st, *host)) {
      // Windows has no execute bit: a program unpacked from an archive made
      // there carries no mode bits at all, and is still a program.
      if (access(host->c_str(), X_OK) != 0 && !MarkExecutable(*host, st)) return not_started(errno);
      std::vector<std::string> args{host->string()};
      for (const std::wstring& a : SplitCommandLine(parameters)) args.push_back(WideToUtf8(a));
      // A file that is no program for this system fails here (ENOEXEC);
      // its handler is never asked to open it instead.
      spawned = Spawn(host->string(), false, args, cwd);
    } else {
      // A document or a folder: its handler opens it.
      spawned = Spawn("xdg-open", true, {"xdg-open", host->string()}, cwd);
    }
  }
  if (spawned.error != 0) return not_started(spawned.error);
  if (wait) return {WaitForExit(spawned.pid), true};
  ReapLater(spawned.pid);
  return {0, true};
}

uint32_t ShellExecute(std::wstring_view file, std::wstring_view parameters, bool wait,
                      std::wstring_view working_folder) {
  return ShellExecuteChecked(file, parameters, wait, working_folder).code;
}

std::vector<std::wstring> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::wstring> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(Utf8ToWide(arg));
  return args;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = 0;
    try {
      pid = static_cast<pid_t>(std::stol(name));
    } catch (...) {
      continue;
    }
    const std::optional<fs::path> exe = ReadExeLink(pid);
    if (!exe) continue;
    out.push_back({pid, Utf8ToWide(exe->filename().string())});
  }
  return out;
}

std::wstring GetProcessImagePath(pid_t pid) {
  const std::optional<fs::path> exe = ReadExeLink(pid);
  if (!exe) return {};
  return ToWindowsPath(*exe).value_or(std::wstring());
}

bool KillProcess(pid_t pid, int timeout_ms) {
  if (pid <= 0) return false;
  if (kill(pid, SIGKILL) != 0) return errno == ESRCH;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (IsGone(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int KillProcessesByImageName(std::wstring_view image_name) {
  int killed = 0;
  const pid_t self = getpid();
  for (const ProcessEntry& p : ListProcesses()) {
    if (p.pid == self || p.image_name != image_name) continue;
    if (KillProcess(p.pid)) ++killed;
  }
  return killed;
}

}  // namespace velmora::platform

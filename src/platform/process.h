#pragma once
// Starting programs and looking at running processes. No shell ever parses a
// command line: programs start with posix_spawn, URLs and documents go to
// xdg-open as one argument.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velmora::platform {

// Splits a Windows command line into arguments by the Windows rules
// (CommandLineToArgvW: spaces separate, "..." groups, \" is a quote,
// 2n backslashes before a quote give n backslashes).
std::vector<std::wstring> SplitCommandLine(std::wstring_view command_line);

// Starts `file` (a Windows path or a host path) with `parameters` split by the
// Windows rules, in `working_folder` (Windows form; empty = inherit). A URL, and
// a document that is not waited for, go to xdg-open. A regular file that is
// waited for, executable, or named *.exe runs as a program, given the execute
// bit when it lacks one. When `wait`, waits without a time limit and returns
// the exit code (128 + n for a program killed by signal n); without waiting
// returns 0 once started. A failure to start returns the errno value (ENOENT
// for a missing program, ENOEXEC for a file that is no program here).
uint32_t ShellExecute(std::wstring_view file, std::wstring_view parameters, bool wait,
                      std::wstring_view working_folder);

// The same, telling a program that could not be started (code = errno) from
// one that ran and exited with that code.
struct ShellOutcome {
  uint32_t code = 0;
  bool started = false;
};
ShellOutcome ShellExecuteChecked(std::wstring_view file, std::wstring_view parameters, bool wait,
                                 std::wstring_view working_folder);

struct ProcessEntry {
  pid_t pid = 0;
  std::wstring image_name;  // file name of /proc/PID/exe, e.g. "VelmoraStore.exe"
};

// All processes whose image can be read.
std::vector<ProcessEntry> ListProcesses();
// The Windows path of a process's executable ("" when it cannot be read).
std::wstring GetProcessImagePath(pid_t pid);
// SIGKILL, then waits until it has gone (at most `timeout_ms`); true when gone.
bool KillProcess(pid_t pid, int timeout_ms = 5000);
// Kills every process whose image name equals `image_name` exactly (letter case
// counts); returns how many were killed.
int KillProcessesByImageName(std::wstring_view image_name);

}  // namespace velmora::platform

#pragma once
// Starting programs and looking at running processes. No shell ever parses a
// command line. On Linux programs start with posix_spawn and URLs and
// documents go to xdg-open as one argument; on Windows programs start with
// CreateProcessW and URLs and documents go to the shell (ShellExecuteExW).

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
// The inverse: one argument quoted so that SplitCommandLine (and Windows'
// CommandLineToArgvW) gives it back unchanged, and a whole command line of them.
std::wstring QuoteArgument(std::wstring_view arg);
std::wstring JoinCommandLine(const std::vector<std::wstring>& args);

// This process's own arguments, the program first.
std::vector<std::wstring> ProcessArguments();

// Starts `file` (a Windows path, or on Linux a host path, of a program; a URL
// or a document goes to its handler) with `parameters` as its command line, in
// `working_folder` (Windows form; empty = inherit). When `wait`, waits without
// a time limit and returns the exit code (Windows: all 32 bits; Linux: 8 bits,
// 128 + n for a program killed by signal n); without waiting returns 0 once
// started. A failure to start returns the system error code (Linux: the errno
// value, ENOENT for a missing program, ENOEXEC for a file that is no program
// here; Windows: GetLastError's).
// Linux: a URL, and a document that is not waited for, go to xdg-open. A
// regular file that is waited for, executable, or named *.exe runs as a
// program, given the execute bit when it lacks one (Windows has no execute
// bit, so archives made there carry none).
// Both: a file that is waited for is started only as a program, never
// opened; an entry that is no regular file fails to start (Linux: EISDIR for a folder,
// EACCES for anything else; Windows: CreateProcessW's error).
uint32_t ShellExecute(std::wstring_view file, std::wstring_view parameters, bool wait,
                      std::wstring_view working_folder);

// The same, telling a program that could not be started (code = the system
// error code) from one that ran and exited with that code.
struct ShellOutcome {
  uint32_t code = 0;
  bool started = false;
};
ShellOutcome ShellExecuteChecked(std::wstring_view file, std::wstring_view parameters, bool wait,
                                 std::wstring_view working_folder);

struct ProcessEntry {
  pid_t pid = 0;
  std::wstring image_name;  // file name of the executable, e.g. "VelmoraStore.exe"
};

// All processes whose image can be read.
std::vector<ProcessEntry> ListProcesses();
// The Windows path of a process's executable ("" when it cannot be read).
std::wstring GetProcessImagePath(pid_t pid);
// Ends the process (SIGKILL; TerminateProcess), then waits until it has gone
// (at most `timeout_ms`); true when gone.
bool KillProcess(pid_t pid, int timeout_ms = 5000);
// Kills every process whose image name equals `image_name` exactly (letter case
// counts), never this process itself; returns how many were killed.
int KillProcessesByImageName(std::wstring_view image_name);

}  // namespace velmora::platform

#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
// shellapi.h names ShellExecuteW so; ours is the function of process.h.
#undef ShellExecute

#include <cwctype>
#include <memory>
#include <vector>

#include "platform/long_path.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

bool EndsWithIgnoreCase(std::wstring_view s, std::wstring_view tail) {
  return s.size() >= tail.size() && EqualsIgnoreCase(s.substr(s.size() - tail.size()), tail);
}

// A program file CreateProcessW starts itself. Anything else (a URL, a
// document, a folder, a script) goes to the shell, which knows its handler.
bool IsProgramFile(const std::wstring& file) {
  if (!EndsWithIgnoreCase(file, L".exe") && !EndsWithIgnoreCase(file, L".com")) return false;
  const DWORD attributes = GetFileAttributesW(ExtendedLengthPath(file).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A process's current folder cannot be longer than MAX_PATH with its final
// "\\" and NUL, and CreateProcessW takes no program past MAX_PATH, not even in
// the extended-length form. Such a path goes by its short (8.3) name, which
// is in the plain form and far shorter; a volume that keeps no short names
// gets the path as it is, and the start fails with the system's error.
constexpr size_t kLongestStartablePath = MAX_PATH - 12;

std::wstring StartablePath(const std::wstring& path) {
  if (path.size() < kLongestStartablePath) return path;
  const std::wstring extended = ExtendedLengthPath(path);
  std::wstring short_name(GetShortPathNameW(extended.c_str(), nullptr, 0), L'\0');
  const DWORD n = GetShortPathNameW(extended.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  if (n == 0 || n >= short_name.size()) return path;
  short_name.resize(n);
  // The answer keeps the prefix of the question.
  if (short_name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    short_name.replace(0, 8, L"\\\\");
  } else if (short_name.rfind(L"\\\\?\\", 0) == 0) {
    short_name.erase(0, 4);
  }
  return short_name.size() < kLongestStartablePath ? short_name : path;
}

uint32_t WaitForExit(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return GetLastError();
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return GetLastError();
  return code;
}

ShellOutcome NotStarted(DWORD error) { return {static_cast<uint32_t>(error), false}; }

ShellOutcome StartProgram(const std::wstring& file, std::wstring_view parameters, bool wait,
                      const std::wstring& working_folder) {
  // The program's own path is the first argument, quoted: a path holds no
  // quote characters, and the quotes keep its spaces inside it.
  std::wstring command_line = L"\"" + file + L"\"";
  if (!parameters.empty()) command_line += L" " + std::wstring(parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No handles are inherited, so a lock or file of ours never lives on in a
  // program that outlasts us.
  // The command line keeps the form the caller gave; the program and its
  // folder may have to be named by their short names to be started at all.
  const std::wstring application = StartablePath(file);
  const std::wstring folder = StartablePath(working_folder);
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_DEFAULT_ERROR_MODE, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    return NotStarted(GetLastError());
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  return {wait ? WaitForExit(info.hProcess) : 0, true};
}

ShellOutcome OpenWithShell(const std::wstring& file, std::wstring_view parameters, bool wait,
                           const std::wstring& working_folder) {
  const std::wstring params(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | (wait ? SEE_MASK_NOCLOSEPROCESS : 0);
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.lpDirectory = working_folder.empty() ? nullptr : working_folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return NotStarted(GetLastError());
  // A handler that was already running gives no process.
  if (!wait || !info.hProcess) return {0, true};
  Handle process(info.hProcess);
  return {WaitForExit(info.hProcess), true};
}

}  // namespace

std::vector<std::wstring> ProcessArguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

ShellOutcome ShellExecuteChecked(std::wstring_view file, std::wstring_view parameters, bool wait,
                                 std::wstring_view working_folder) {
  if (file.empty()) return NotStarted(ERROR_FILE_NOT_FOUND);
  const std::wstring path(file);
  const std::wstring folder(working_folder);
  // Only a program has an exit code worth waiting for: the shell would hand
  // a folder to its browser and give no process, which would pass for a
  // program that exited with 0.
  if (wait || IsProgramFile(path)) return StartProgram(path, parameters, wait, folder);
  return OpenWithShell(path, parameters, wait, folder);
}

uint32_t ShellExecute(std::wstring_view file, std::wstring_view parameters, bool wait,
                      std::wstring_view working_folder) {
  return ShellExecuteChecked(file, parameters, wait, working_folder).code;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    out.push_back({static_cast<pid_t>(entry.th32ProcessID), entry.szExeFile});
  return out;
}

std::wstring GetProcessImagePath(pid_t pid) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return {};
  // A process that has ended lives on as an object for as long as anyone
  // holds a handle to it, and still answers with its image; it runs no image.
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return {};
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return std::wstring(path.data(), size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

bool KillProcess(pid_t pid, int timeout_ms) {
  if (pid <= 0) return false;
  Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // No such process (any more): it is gone.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  if (!TerminateProcess(process.get(), 1)) {
    // A process that is already ending refuses; it still has to go.
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  }
  return WaitForSingleObject(process.get(), static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

int KillProcessesByImageName(std::wstring_view image_name) {
  int killed = 0;
  const auto self = static_cast<pid_t>(GetCurrentProcessId());
  for (const ProcessEntry& p : ListProcesses()) {
    if (p.pid == self || p.image_name != image_name) continue;
    if (KillProcess(p.pid)) ++killed;
  }
  return killed;
}

}  // namespace velmora::platform

/*
 * Joins the arguments into one command line, since Windows passes a single string, and quotes them
 * so that the C runtime of the started program splits them back into the same list. The program is
 * then started and waited for, and both of its handles are closed on the way out.
 */
#include "support/run_tool.h"

#include <windows.h>

namespace velmora::testing {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only asks for the length. The size is passed explicitly, so no closing zero is
  // counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument as the C runtime splits command lines: quotes around it when
// it is empty or holds white space or quotes; backslashes doubled only where
// they precede a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A quote needs the backslashes before it doubled and one more for itself: one backslash and a
    // quote become three backslashes and a quote. Before other characters they stay as they are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so an argument ending in one backslash must end in two, or that
  // quote would be read as text.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

int RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd, bool quiet,
            int timeout_ms) {
  if (args.empty()) return -1;
  std::wstring line;
  for (const auto& a : args) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Wide(a));
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE null_out = INVALID_HANDLE_VALUE;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  if (quiet) {
    null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
    // The flag covers all three streams, so input and error output are handed on explicitly.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = null_out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the writable buffer. Handles are
  // inherited only when quiet, as the child then needs the one for NUL.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, quiet, 0, nullptr,
                                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
  if (!started) return -1;
  if (WaitForSingleObject(pi.hProcess, timeout_ms >= 0 ? static_cast<DWORD>(timeout_ms) : INFINITE) ==
      WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 1);
    // Termination is only requested by the call above; the wait makes sure the process is gone
    // before returning.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return kToolTimedOut;
  }
  DWORD code = 0;
  const BOOL got = GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return got ? static_cast<int>(code) : -1;
}

}  // namespace velmora::testing

// A component setup program for the Windows tests. Beside itself it writes:
// - "args.txt": the command line it was given after its own name, as it
//   came (UTF-8);
// - "setup-args.txt": each argument on its own line, one empty line for
//   none, as the Linux tests' setup scripts write them;
// - "cwd.txt": the folder it was started in;
// - "self.txt": its own path as the system gives it;
// and exits with the number in "exit_code.txt" beside itself (0 when that
// file is absent).

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Its folder may lie past MAX_PATH (the long-path tests): the names are
// read whole and the files opened by their extended-length form.
std::wstring Beside(const wchar_t* name) {
  std::wstring path = OwnPath();
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + name;
  if (path.size() >= MAX_PATH && path[1] == L':') path = L"\\\\?\\" + path;
  return path;
}

// The command line after the (possibly quoted) program path and one space.
std::wstring Parameters() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  while (*line != 0 && (quoted || *line != L' ')) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  if (*line == L' ') ++line;
  return line;
}

std::wstring ArgumentLines() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count <= 1) {
    if (args != nullptr) LocalFree(args);
    return L"\n";
  }
  std::wstring lines;
  for (int i = 1; i < count; ++i) lines += std::wstring(args[i]) + L"\n";
  LocalFree(args);
  return lines;
}

std::wstring WorkingFolder() {
  std::wstring folder(32768, L'\0');
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  return n > 0 && n < folder.size() ? folder.substr(0, n) : L"";
}

bool WriteUtf8(const wchar_t* name, const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  HANDLE out = CreateFileW(Beside(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(out);
  return ok && written == utf8.size();
}

}  // namespace

int main() {
  if (!WriteUtf8(L"args.txt", Parameters()) || !WriteUtf8(L"setup-args.txt", ArgumentLines()) ||
      !WriteUtf8(L"cwd.txt", WorkingFolder()) || !WriteUtf8(L"self.txt", OwnPath())) {
    return 90;
  }

  HANDLE in = CreateFileW(Beside(L"exit_code.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD read = 0;
  ReadFile(in, text, sizeof text - 1, &read, nullptr);
  CloseHandle(in);
  return static_cast<int>(std::strtoul(text, nullptr, 10));
}

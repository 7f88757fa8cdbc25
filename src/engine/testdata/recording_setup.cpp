// A component setup program for the Windows tests: writes the command line
// it was given (UTF-8, after the program's own name) to "args.txt" beside
// itself and exits with the number in "exit_code.txt" beside itself (0 when
// that file is absent).

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring Beside(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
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

}  // namespace

int main() {
  const std::wstring params = Parameters();
  const int size = WideCharToMultiByte(CP_UTF8, 0, params.data(), static_cast<int>(params.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, params.data(), static_cast<int>(params.size()), utf8.data(), size, nullptr,
                      nullptr);
  HANDLE out = CreateFileW(Beside(L"args.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 90;
  DWORD written = 0;
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(out);

  HANDLE in = CreateFileW(Beside(L"exit_code.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD read = 0;
  ReadFile(in, text, sizeof text - 1, &read, nullptr);
  CloseHandle(in);
  return static_cast<int>(std::strtoul(text, nullptr, 10));
}

/*
 * Rewrites absolute Windows paths into the extended-length form by text alone, without asking the
 * file system. ExtendedLengthPath recognises the root, a drive or a server and share, and copies
 * it behind the prefix. Components then cleans up what follows, and the pieces are joined with
 * single backslashes. A path whose root does not qualify is returned as it came.
 */
#include "platform/long_path.h"

#include <vector>

namespace velmora::platform {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The components of `rest` with "." and ".." resolved; ".." stops at the root.
std::vector<std::wstring_view> Components(std::wstring_view rest) {
  // These are views into the caller's text, which must outlive them. "a/./b\..\c" leaves "a" and
  // "c".
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    // Steps over the separator; after the last component this passes size() and ends the loop.
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::wstring ExtendedLengthPath(std::wstring_view path) {
  // "\\?\..." is extended already; "\\.\..." names a device.
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
      IsSeparator(path[3])) {
    return std::wstring(path);
  }
  std::wstring result;
  std::wstring_view rest;
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    result = L"\\\\?\\";
    result += path.substr(0, 2);
    rest = path.substr(3);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share is the root of a UNC path: ".." never climbs above it.
    result = L"\\\\?\\UNC";
    // Index of the separator before the next name. For "\\srv\share\a" it goes from 1 to 5 to 11,
    // leaving "a" as the rest.
    size_t at = 1;
    for (int i = 0; i < 2; ++i) {  // the server, then the share
      const size_t begin = at + 1;
      if (begin >= path.size()) return std::wstring(path);
      size_t end = begin;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      const std::wstring_view name = path.substr(begin, end - begin);
      if (name.empty() || name == L"." || name == L"..") return std::wstring(path);
      (result += L'\\') += name;
      at = end;
    }
    rest = at < path.size() ? path.substr(at + 1) : std::wstring_view();
  } else {
    return std::wstring(path);
  }
  const std::vector<std::wstring_view> parts = Components(rest);
  // A bare root needs its backslash: "\\?\C:" would name the volume, not its top folder.
  if (parts.empty()) return result + L'\\';
  for (const std::wstring_view part : parts) (result += L'\\') += part;
  return result;
}

}  // namespace velmora::platform

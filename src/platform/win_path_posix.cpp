#include "platform/win_path.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/prefix.h"
#include "platform/text.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
wchar_t UpperLetter(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
wchar_t LowerLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The dosdevices entry of a letter when it leads to a folder ("c:" as wine
// writes it, "C:" accepted too).
std::optional<fs::path> DriveEntry(wchar_t letter) {
  if (!IsAsciiLetter(letter)) return std::nullopt;
  const fs::path devices = PrefixDir() / "dosdevices";
  for (wchar_t c : {LowerLetter(letter), UpperLetter(letter)}) {
    const fs::path entry = devices / (std::string(1, static_cast<char>(c)) + ":");
    std::error_code ec;
    if (fs::is_directory(entry, ec)) return entry;
  }
  return std::nullopt;
}

// Path components without empty ones (a trailing "/" yields an empty one).
std::vector<fs::path> Components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p)
    if (!part.empty()) out.push_back(part);
  return out;
}

}  // namespace

std::optional<fs::path> ToHostPath(std::wstring_view windows_path) {
  if (windows_path.size() < 2 || !IsAsciiLetter(windows_path[0]) || windows_path[1] != L':')
    return std::nullopt;
  // "C:foo" is relative to the drive's current folder, which we do not have.
  if (windows_path.size() > 2 && !IsSeparator(windows_path[2])) return std::nullopt;
  std::optional<fs::path> host = DriveEntry(windows_path[0]);
  if (!host) return std::nullopt;

  // Resolve "." and ".." the way Windows does, before the host sees them: a
  // ".." at the root of a drive stays at the root instead of leaving the drive.
  std::vector<std::wstring> parts;
  std::wstring_view rest = windows_path.substr(2);
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    std::wstring_view part = rest.substr(i, j - i);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.emplace_back(part);
    }
    i = j;
  }
  fs::path out = *host;
  for (const auto& part : parts) out /= WideToUtf8(part);
  return out;
}

std::optional<std::wstring> ToWindowsPath(const fs::path& host_path) {
  if (host_path.empty()) return std::nullopt;
  std::error_code ec;
  fs::path abs = fs::absolute(host_path, ec);
  if (ec) return std::nullopt;
  fs::path canon = fs::weakly_canonical(abs, ec);
  const std::vector<fs::path> path_parts = Components(ec ? abs.lexically_normal() : canon);

  wchar_t best_letter = 0;
  size_t best_len = 0;
  for (wchar_t letter : DriveLetters()) {
    const std::optional<fs::path> target = DriveTarget(letter);
    if (!target) continue;
    const std::vector<fs::path> target_parts = Components(*target);
    if (target_parts.size() > path_parts.size()) continue;
    if (!std::equal(target_parts.begin(), target_parts.end(), path_parts.begin())) continue;
    // Longest target wins; among equals the first letter keeps it.
    if (best_letter == 0 || target_parts.size() > best_len) {
      best_letter = letter;
      best_len = target_parts.size();
    }
  }
  if (best_letter == 0) return std::nullopt;

  std::wstring out{best_letter, L':', L'\\'};
  for (size_t i = best_len; i < path_parts.size(); ++i) {
    if (i > best_len) out += L'\\';
    out += Utf8ToWide(path_parts[i].string());
  }
  return out;
}

std::wstring DriveLetters() {
  std::wstring letters;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(PrefixDir() / "dosdevices", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 2 || name[1] != ':' || !IsAsciiLetter(static_cast<wchar_t>(name[0]))) continue;
    std::error_code dir_ec;
    if (!fs::is_directory(entry.path(), dir_ec)) continue;  // a dangling link is no drive
    letters += UpperLetter(static_cast<wchar_t>(name[0]));
  }
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  return letters;
}

std::optional<fs::path> DriveTarget(wchar_t letter) {
  const std::optional<fs::path> entry = DriveEntry(letter);
  if (!entry) return std::nullopt;
  std::error_code ec;
  fs::path target = fs::canonical(*entry, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace velmora::platform

#include "platform/prefix.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "platform/known_folders.h"
#include "platform/registry_database.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

fs::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path ChosenPrefix() {
  std::error_code ec;
  if (const char* env = std::getenv("VELMORA_PREFIX"); env && *env) {
    fs::path p = fs::absolute(env, ec);
    return (ec ? fs::path(env) : p).lexically_normal();
  }
  return HomeDir() / ".velmora";
}

// Adds `link` -> `target` unless an entry of that name is already there (the
// user may have pointed it elsewhere on purpose).
bool EnsureSymlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  if (fs::symlink_status(link, ec).type() != fs::file_type::not_found) return true;
  fs::create_directory_symlink(target, link, ec);
  // Another process may have made it in the meantime.
  return !ec || fs::symlink_status(link).type() != fs::file_type::not_found;
}

// A new prefix reports itself as Windows 10 (build 19045). Values a user has
// since removed or changed stay as they are: only a missing key is filled in.
void EnsureWindowsVersion(const fs::path& db) {
  RegistryDatabase store(db);
  if (!store.ok() || store.OpenKey(Hive::LocalMachine, kVersionKey) != RegStatus::kNotFound) return;
  store.SetValue(Hive::LocalMachine, kVersionKey, L"CurrentMajorVersionNumber", RegValue::Dword(10));
  store.SetValue(Hive::LocalMachine, kVersionKey, L"CurrentMinorVersionNumber", RegValue::Dword(0));
  store.SetValue(Hive::LocalMachine, kVersionKey, L"CurrentBuildNumber", RegValue::String(L"19045"));
}

bool CreatePrefix(const fs::path& dir) {
  std::error_code ec;
  const fs::path profile = dir / "drive_c" / "users" / LoginName();
  for (const fs::path& folder :
       {dir / "dosdevices", dir / "drive_c" / "Program Files", profile / "AppData" / "Roaming",
        profile / "AppData" / "Local" / "Temp"}) {
    fs::create_directories(folder, ec);
    if (ec) return false;
  }
  if (!EnsureSymlink("../drive_c", dir / "dosdevices" / "c:")) return false;
  if (!EnsureSymlink("/", dir / "dosdevices" / "z:")) return false;
  EnsureWindowsVersion(dir / "registry.db");
  return true;
}

}  // namespace

fs::path PrefixDir() {
  static std::mutex mu;
  static std::set<fs::path> created;  // prefixes this process has set up

  fs::path dir = ChosenPrefix();
  std::lock_guard<std::mutex> lock(mu);
  if (!created.count(dir) && CreatePrefix(dir)) created.insert(dir);
  return dir;
}

fs::path ChosenPrefixDir() { return ChosenPrefix(); }

}  // namespace velmora::platform

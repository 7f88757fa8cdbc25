/*
 * Answers the questions asked before an install and clears away the old client. The client type is
 * worked out from the registry, the Windows version and the processor, and it decides which
 * components must be present for the product to count as installed. Removal stops the old client's
 * processes, judges whether its folder may be deleted, runs the uninstaller, and then reads the
 * uninstall entry again to see whether anything is left. The judgement has to come before the
 * uninstaller runs, because it relies on "uninstall.exe" still being there.
 */
#include "config/preinstall_checks.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/file_system.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "config/logger.h"
#include "config/product_paths.h"
#include "sysinfo/process_image.h"
#include "sysinfo/run_process.h"
#include "sysinfo/system_info.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

constexpr wchar_t kOldProductKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{365ADADE-814B-400C-877C-95E9F684BBEB}";
constexpr wchar_t kOldProductImage[] = L"PavoPhoneManager.exe";
constexpr int kCpuVendorAmd = 2;

// "10.0.19045" -> {10, 0}; nullopt when the version is not known.
std::optional<OsVersion> ParseOsVersion(const std::wstring& text) {
  const std::string s = platform::WideToUtf8(text);
  OsVersion v;
  const char* p = s.data();
  const char* end = s.data() + s.size();
  // For "10.0.19045" this reads 10 and stops at the first dot; the next call reads 0 and stops at
  // the second, so the build number is ignored. A bare "10" has no dot and gives nullopt.
  auto r = std::from_chars(p, end, v.major);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, v.minor);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

bool ContainsUninstaller(const fs::path& folder) {
  std::error_code ec;
  for (const fs::path& entry : platform::FolderEntries(folder, ec)) {
    if (platform::EqualsIgnoreCase(entry.filename().string(), std::string_view("uninstall.exe"))) {
      return true;
    }
  }
  return false;
}

// Whether `folder` (canonical) is a drive's root or holds the prefix or a
// drive's root below it: deleting it would take machine state with it.
bool IsProtectedFolder(const fs::path& folder) {
  std::error_code ec;
  auto covers = [&](const fs::path& other) {
    const fs::path target = platform::NormalisedPath(other, ec);
    if (ec) return false;
    auto f = folder.begin();
    auto t = target.begin();
    // Compares whole path components, so "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc".
    for (; f != folder.end(); ++f, ++t) {
      if (t == target.end() || *f != *t) return false;
    }
    return true;  // `folder` equals `target` or is one of its parents
  };
  if (folder == folder.root_path() || covers(platform::PrefixDir())) return true;
  // A drive letter can point to a folder outside the prefix, so each drive's target is checked as
  // well.
  for (wchar_t letter : platform::DriveLetters()) {
    if (auto target = platform::DriveTarget(letter); target && covers(*target)) return true;
  }
  return false;
}

}  // namespace

int ComputeClientType(uint64_t registry_client_type, std::optional<OsVersion> version,
                      int cpu_vendor) {
  if (registry_client_type != 0) return static_cast<int>(registry_client_type);
  if (!version) return 1;
  const uint32_t major = version->major;
  const uint32_t minor = version->minor;
  if (major == 6 && minor != 4) return 1;
  if (major < 10 && major != 6) return 1;
  // Only 10 and above or 6.4 get this far: 6.1 returned at the first version test and 5.1 at the
  // second. So 10.0 gives 1 with vendor 2 and 0 with any other vendor.
  if ((major >= 10 || (major == 6 && minor == 4)) && cpu_vendor == kCpuVendorAmd) return 1;
  return 0;
}

int ClientType() {
  static std::once_flag once;
  static int client_type = 0;
  // Threads that arrive during the first computation wait for it. A "ClientType" written to the
  // registry later is not seen by this process.
  std::call_once(once, [] {
    const uint64_t from_registry =
        platform::RegReadQword(Hive::LocalMachine, ProductPaths::Get().ProductKey(), L"ClientType", 0);
    client_type = ComputeClientType(from_registry, ParseOsVersion(sysinfo::GetOsVersionText()),
                                    sysinfo::QueryProcessor().vendor);
  });
  return client_type;
}

bool IsInstallFinished() {
  // The default is "", so a missing value and an empty one both mean not finished.
  return !platform::RegReadString(Hive::LocalMachine, ProductPaths::Get().ProductKey(), kInstalledMark, L"").empty();
}

bool AreAllComponentsInstalled() {
  const ProductPaths& paths = ProductPaths::Get();
  return paths.IsComponentInstalled(kVmBox) && paths.IsComponentInstalled(kAndroidImage) &&
         paths.IsComponentInstalled(kStoreComponent) && IsInstallFinished();
}

bool IsProductInstalled(int client_type) {
  if (client_type != 0) {
    // Type 1 needs neither the box nor the image. A registry value such as 2 passes through
    // ComputeClientType unchanged and ends here as false.
    return client_type == 1 && ProductPaths::Get().IsComponentInstalled(kStoreComponent) && IsInstallFinished();
  }
  return AreAllComponentsInstalled();
}

bool IsProductInstalled() { return IsProductInstalled(ClientType()); }

std::wstring OldProductInstallFolder() {
  return platform::RegReadString(Hive::LocalMachine, kOldProductKey, L"InstallPath", L"");
}

std::wstring PopupInstallFolder(std::wstring_view old_install_folder) {
  std::wstring root;
  if (old_install_folder.size() >= 2 && old_install_folder[1] == L':') {
    root = old_install_folder.substr(0, 2);
  } else if (old_install_folder.starts_with(L"\\\\")) {
    // A UNC path's root name is its server part, "\\server".
    const auto sep = old_install_folder.find(L'\\', 2);
    // For "\\server\share\Old" the search starts after the two leading separators, and the root
    // becomes "\\server". Without a further separator the whole text is the root.
    root = old_install_folder.substr(0, sep);
  }
  if (root.empty()) root = L"C:";
  return fmt::format(L"{}\\Program Files\\{}\\{}", root, L"Halvorn", L"Velmora");
}

uint32_t KillProcessesByName(const std::vector<std::wstring>& names) {
  const uint32_t self = sysinfo::CurrentProcessId();
  for (const platform::ProcessEntry& process : platform::ListProcesses()) {
    // The running program may itself bear one of the names and must not end itself.
    if (static_cast<uint32_t>(process.pid) == self) continue;
    bool match = false;
    for (const auto& name : names) match = match || process.image_name == name;
    // A process that has gone by now needs nothing; one still running after
    // the wait ends the loop at once.
    if (match && !platform::KillProcess(process.pid, 5000)) return ETIMEDOUT;
  }
  return 0;
}

// The host folder of `windows_folder` when it is a folder that looks like the
// old client's install folder: it holds "uninstall.exe" and is no drive root,
// nor the prefix or a folder above it.
std::optional<fs::path> OldInstallFolderOnHost(std::wstring_view windows_folder) {
  const auto host = platform::ToHostPath(windows_folder);
  std::error_code ec;
  if (!host || !platform::IsFolder(*host)) return std::nullopt;
  // The checks and the later deletion both use this one path, so the folder that was judged is the
  // folder that is removed.
  const fs::path canonical = platform::NormalisedPath(*host, ec);
  if (ec || IsProtectedFolder(canonical) || !ContainsUninstaller(canonical)) return std::nullopt;
  return canonical;
}

void RemoveOldProduct() {
  KillProcessesByName({kOldProductImage});

  // Judged before the uninstaller runs: it may remove itself from the folder.
  const std::wstring folder = OldProductInstallFolder();
  std::optional<fs::path> removable;
  if (!folder.empty()) {
    removable = OldInstallFolderOnHost(folder);
    sysinfo::RunProcess(folder + L"\\uninstall.exe", L"", true, L"");
  }

  const std::wstring again = OldProductInstallFolder();
  // No entry any more means the uninstaller did its work, or there was no old client to begin
  // with.
  if (again.empty()) return;
  // The earlier judgement holds only for the folder it was made on. If the entry now names another
  // one, that folder is judged afresh, and its own "uninstall.exe" must be present.
  if (again != folder) removable = OldInstallFolderOnHost(again);
  const auto host = platform::ToHostPath(again);
  std::error_code ec;
  if (!host || !platform::PathExists(*host)) return;
  // Reached when the folder still exists but failed the checks: it is logged and left alone.
  if (!removable) {
    Log("old product folder left in place: {}", platform::WideToUtf8(again));
    return;
  }
  platform::RemoveTree(*removable, ec);
}

}  // namespace velmora

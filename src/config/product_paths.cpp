/*
 * Builds the product's registry keys and folders from the product name and reads versions and the
 * install path from the registry. Most lookups build on one another: a component's version folder
 * comes from its component folder, which for all but the box comes from the install folder, and
 * each step creates what it returns. Whether a component is installed is then decided by its
 * marker files in that folder. Nothing is cached except the name, so a changed registry value
 * takes effect on the next call.
 */
#include "config/product_paths.h"

#include <array>
#include <filesystem>
#include <vector>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/win_path.h"

namespace velmora {
namespace {

using platform::Hive;

// Both tables are indexed by component type. Entry 0 also serves the indices that are not known.
constexpr std::array<const wchar_t*, 4> kComponentKeyNames = {L"Other", L"Velmora", L"VelmoraBox",
                                                                L"Image"};
constexpr std::array<const wchar_t*, 4> kComponentFolderNames = {L"Data", L"Application",
                                                                   L"VelmoraBox", L"Image"};

std::wstring ProgramFiles() {
  std::wstring folder = platform::ProgramFilesFolder();
  return folder.empty() ? L"C:\\Program Files" : folder;
}

// The marker files that show a component is in place.
std::vector<const wchar_t*> MarkerFiles(int type) {
  switch (type) {
    case kStoreComponent: return {L"VelmoraStore.exe", L"Velmora.exe"};
    case kVmBox: return {L"VelmoraBox.exe", L"VelmoraBoxVM.exe"};
    case kAndroidImage: return {L"system.vdi"};
    // The empty list is what makes IsComponentInstalled answer true for unknown types.
    default: return {};
  }
}

}  // namespace

void EnsureFolder(std::wstring_view windows_folder) {
  const auto host = platform::ToHostPath(windows_folder);
  // A path with no host form is passed over silently, like a failed creation.
  if (!host) return;
  std::error_code ec;
  platform::CreateFolders(*host, ec);
}

ProductPaths& ProductPaths::Get() {
  static ProductPaths paths;
  return paths;
}

ProductPaths::ProductPaths() : product_name_(L"Velmora") {}

// Written without a lock, while the key and folder methods read the name.
void ProductPaths::Setup(std::wstring_view product_name) { product_name_ = product_name; }

std::wstring ProductPaths::ProductKey() const { return L"SOFTWARE\\Halvorn\\" + product_name_; }

std::wstring ProductPaths::ComponentKey(int index) const {
  switch (index) {
    case 0: return ProductKey();
    case kVmBox: return L"SOFTWARE\\VelmoraBox";
    case kStoreComponent:
    case kAndroidImage: return ProductKey() + L"\\" + kComponentKeyNames[index];
    default: return ProductKey() + L"\\" + kComponentKeyNames[0];
  }
}

std::wstring ProductPaths::SettingsKey() const { return ProductKey() + L"\\Settings\\VelmoraStore"; }

std::wstring ProductPaths::DefaultInstallFolder() const {
  return ProgramFiles() + L"\\Halvorn\\" + product_name_;
}

std::wstring ProductPaths::RoamingDataFolder() const {
  std::wstring roaming = platform::RoamingAppDataFolder();
  if (roaming.empty()) roaming = L"C:\\Program Files\\Appdata";
  return roaming + L"\\Halvorn\\" + product_name_;
}

std::wstring ProductPaths::ReportingFolder() const {
  std::wstring folder = RoamingDataFolder() + L"\\db";
  EnsureFolder(folder);
  return folder;
}

std::wstring ProductPaths::InstallFolder() const {
  // The default is used when the value is absent, and whichever folder results is created.
  std::wstring folder =
      platform::RegReadString(Hive::LocalMachine, ProductKey(), L"InstallPath", DefaultInstallFolder());
  EnsureFolder(folder);
  return folder;
}

std::wstring ProductPaths::ComponentFolder(int index) const {
  std::wstring folder;
  if (index == kVmBox) {
    folder = ProgramFiles() + L"\\VelmoraBox";
  } else {
    // Checked before the table is indexed: 9 or -1 would lie outside it and takes entry 0, "Data".
    const bool known = index >= 0 && index < static_cast<int>(kComponentFolderNames.size());
    folder = InstallFolder() + L"\\" + kComponentFolderNames[known ? index : 0];
  }
  EnsureFolder(folder);
  return folder;
}

std::wstring ProductPaths::ComponentVersionFolder(int type) const {
  std::wstring folder;
  if (type == kStoreComponent) {
    folder = ComponentFolder(kStoreComponent) + L"\\" + ComponentVersion(kStoreComponent);
  } else if (type == kVmBox || type == kAndroidImage) {
    // Returns directly, as ComponentFolder has already created the folder.
    return ComponentFolder(type);
  } else {
    return {};
  }
  EnsureFolder(folder);
  return folder;
}

std::wstring ProductPaths::ComponentVersion(int index) const {
  return platform::RegReadString(Hive::LocalMachine, ComponentKey(index), L"Version", L"1.0.0.0");
}

std::wstring ProductPaths::ProductVersion() const { return ComponentVersion(0); }

bool ProductPaths::IsComponentInstalled(int type) const {
  const auto markers = MarkerFiles(type);
  if (markers.empty()) return true;
  // Asking has a side effect: the folder is created if missing. Its existence therefore proves
  // nothing, and only the marker files count.
  const std::wstring folder = ComponentVersionFolder(type);
  for (const wchar_t* marker : markers) {
    const auto host = platform::ToHostPath(folder + L"\\" + marker);
    // One missing marker is enough: a box with "VelmoraBox.exe" but no "VelmoraBoxVM.exe" is not
    // installed.
    if (!host || !platform::PathExists(*host)) return false;
  }
  return true;
}

}  // namespace velmora

#pragma once
// The product's registry keys (HKEY_LOCAL_MACHINE, key paths without the hive)
// and its folders (Windows form). Asking for a folder of the folder rules
// creates it with its missing parents.

#include <string>
#include <string_view>

namespace velmora {

// Component types / indices: 1 store component, 2 virtual-machine box,
// 3 Android image.
enum ComponentType : int { kStoreComponent = 1, kVmBox = 2, kAndroidImage = 3 };

class ProductPaths {
 public:
  // The single instance, set up with the product name "Velmora".
  static ProductPaths& Get();

  // Sets the product name (start-up passes "Velmora"). Run before other threads.
  void Setup(std::wstring_view product_name);

  // SOFTWARE\Halvorn\Velmora
  std::wstring ProductKey() const;
  // 0 the product key; 1 product key + "\Velmora"; 2 SOFTWARE\VelmoraBox;
  // 3 product key + "\Image"; other indices product key + "\Other".
  std::wstring ComponentKey(int index) const;
  // product key + "\Settings\VelmoraStore"
  std::wstring SettingsKey() const;

  // program files + "\Halvorn\Velmora" (not created)
  std::wstring DefaultInstallFolder() const;
  // roaming application data + "\Halvorn\Velmora" (not created)
  std::wstring RoamingDataFolder() const;
  // roaming data folder + "\db", created; the reporting SDK's data folder.
  std::wstring ReportingFolder() const;

  // "InstallPath" under the product key, else the default install folder; created.
  std::wstring InstallFolder() const;
  // 2: program files + "\VelmoraBox"; else install folder + "\" + Data,
  // Application or Image (index 0, 1, 3; other indices Data); created.
  std::wstring ComponentFolder(int index) const;
  // 1: component folder 1 + "\" + the store component's version; 2, 3: their
  // component folder; other types "". Created when not empty.
  std::wstring ComponentVersionFolder(int type) const;
  // "Version" under the component key, "1.0.0.0" when absent.
  std::wstring ComponentVersion(int index) const;
  // "Version" under the product key, "1.0.0.0" when absent.
  std::wstring ProductVersion() const;

  // Every marker file of the type exists in its version folder (types other
  // than 1 to 3 count as present).
  bool IsComponentInstalled(int type) const;

 private:
  ProductPaths();
  std::wstring product_name_;
};

// Creates a folder given in Windows form with its missing parents; errors
// are ignored (a later use reports them).
void EnsureFolder(std::wstring_view windows_folder);

}  // namespace velmora

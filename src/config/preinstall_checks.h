#pragma once
// What is decided before installing: the client type, whether the product is
// installed, and how the store's older PC client is found and removed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
};

// The client type from its inputs: a non-zero registry "ClientType" wins;
// otherwise 1 when the version is unknown, for 6.x other than 6.4, for
// versions below 10 other than 6, and for 10+ or 6.4 on AMD (vendor 2); else 0.
int ComputeClientType(uint64_t registry_client_type, std::optional<OsVersion> version,
                      int cpu_vendor);

// The client type of this machine: computed once per process (thread-safe)
// from the registry, the Windows version and the processor, then cached.
int ClientType();

// The completion mark: the product key's "Version", which the install
// writes after everything else and removes before it replaces anything. A
// run killed half-way leaves the components' marker files without it.
inline constexpr wchar_t kInstalledMark[] = L"Version";
// Whether the last install finished: the mark is there and not empty.
bool IsInstallFinished();

// Client type 1: the store component is present; 0: all three are (box,
// image, store); anything else: never installed. Either way only an install
// that finished counts.
bool IsProductInstalled();
bool IsProductInstalled(int client_type);
// All three components present, whatever the client type, and the install
// finished.
bool AreAllComponentsInstalled();

// The old store client's install folder from its uninstall entry ("" when absent).
std::wstring OldProductInstallFolder();
// The popup's install folder: the root of the old client's folder ("C:" when
// there is none) + "\Program Files\Halvorn\Velmora".
std::wstring PopupInstallFolder(std::wstring_view old_install_folder);

// Stops "PavoPhoneManager.exe", runs its "uninstall.exe" and deletes its
// folder. The folder is only deleted when it looks like the old client's
// install folder: never a drive root, the prefix or one of its parents, or a
// folder without "uninstall.exe" in it.
void RemoveOldProduct();

// Terminates every process whose image name equals one of `names` exactly
// (letter case counts). 0, or the error code of the last failure; a process
// that does not end within 5 s returns at once.
uint32_t KillProcessesByName(const std::vector<std::wstring>& names);

}  // namespace velmora

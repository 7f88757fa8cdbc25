#pragma once
// Helpers of the Linux backend of the system facts, for its tests.

#include <filesystem>
#include <string>

namespace velmora::sysinfo {

// Windows architecture code for a host machine name ("x86_64" 9, "aarch64" 12, ...); -1 unknown.
int ArchitectureCodeFromMachine(const std::string& machine);

// "zh-CN" from a locale name such as "zh_CN.UTF-8"; GetLocaleText takes it from
// LC_ALL, LC_CTYPE, LANG (first set). "zh" gives "zh-DEFAULT_VALUE"; "C",
// "POSIX" and an empty name choose no language at all and give
// "DEFAULT_VALUE-DEFAULT_VALUE".
std::wstring LocaleTextFromName(const std::string& posix_locale);

// Installed memory is the sum of the online memory blocks the kernel lists
// under /sys/devices/system/memory (RAM as fitted, unlike MemTotal, which
// leaves out what firmware and kernel keep for themselves).
uint64_t InstalledMemoryKiBFrom(const std::filesystem::path& memory_dir);

}  // namespace velmora::sysinfo

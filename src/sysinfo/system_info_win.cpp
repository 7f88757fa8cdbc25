// System facts on Windows, asked the way the system answers them: the version
// through ntdll (which does not lie to programs without a compatibility
// manifest), the native architecture, the user's locale names and COM GUIDs.

#include "sysinfo/system_info.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

namespace velmora::sysinfo {
namespace {

template <typename Fn>
Fn LookUp(const wchar_t* module_name, const char* function, bool load) {
  HMODULE module = GetModuleHandleW(module_name);
  if (!module && load) module = LoadLibraryW(module_name);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, function)));
}

std::wstring LocalePart(LCTYPE type) {
  wchar_t buffer[260] = {};
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 260);
  if (length <= 1) return {};  // the count includes the terminating zero
  return std::wstring(buffer, static_cast<size_t>(length - 1));
}

}  // namespace

std::wstring GetOsVersionText() {
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  const auto get_version =
      LookUp<RtlGetNtVersionNumbersFn>(L"ntdll.dll", "RtlGetNtVersionNumbers", /*load=*/true);
  if (!get_version) return {};
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  get_version(&major, &minor, &build);
  return FormatOsVersion(major, minor, build);
}

std::wstring GetArchitectureName() {
  using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
  SYSTEM_INFO info{};
  if (const auto native =
          LookUp<GetNativeSystemInfoFn>(L"kernel32.dll", "GetNativeSystemInfo", /*load=*/false))
    native(&info);
  else
    GetSystemInfo(&info);
  return ArchitectureNameFromCode(info.wProcessorArchitecture);
}

std::wstring GetLocaleText() {
  const std::wstring country = LocalePart(LOCALE_SISO3166CTRYNAME);
  const std::wstring language = LocalePart(LOCALE_SISO639LANGNAME);
  return LocaleTextFromParts(language, country);
}

std::string NewGuidText() {
  GUID id{};
  if (FAILED(CoCreateGuid(&id))) id = GUID{};
  Guid g;
  g.data1 = id.Data1;
  g.data2 = id.Data2;
  g.data3 = id.Data3;
  std::memcpy(g.data4.data(), id.Data4, sizeof(id.Data4));
  return FormatGuidText(g);
}

}  // namespace velmora::sysinfo

// The image path through NtQueryInformationProcess, asking for the Win32 form
// of the file name: the first call learns the length, the second fills a
// buffer of that size.

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "sysinfo/process_image.h"

namespace velmora::sysinfo {
namespace {

using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

constexpr int kProcessImageFileNameWin32 = 43;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

// Looked up once; every thread that looks it up stores the same address.
NtQueryInformationProcessFn QueryFunction() {
  static std::atomic<NtQueryInformationProcessFn> cached{nullptr};
  NtQueryInformationProcessFn fn = cached.load(std::memory_order_acquire);
  if (fn) return fn;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) ntdll = LoadLibraryW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  fn = reinterpret_cast<NtQueryInformationProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
  cached.store(fn, std::memory_order_release);
  return fn;
}

std::wstring ImagePathOf(HANDLE process) {
  const NtQueryInformationProcessFn query = QueryFunction();
  if (!query) return {};
  ULONG length = 0;
  const LONG status = query(process, kProcessImageFileNameWin32, nullptr, 0, &length);
  if (status != kStatusBufferOverflow && status != kStatusInfoLengthMismatch &&
      status != kStatusBufferTooSmall)
    return {};
  if (length < sizeof(UNICODE_STRING)) return {};
  // UNICODE_STRING wants pointer alignment; the text follows it in the buffer.
  std::vector<ULONG_PTR> buffer((length + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR), 0);
  if (query(process, kProcessImageFileNameWin32, buffer.data(), length, &length) < 0) return {};
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (!name->Buffer) return {};
  std::wstring path(name->Buffer, name->Length / sizeof(wchar_t));
  return path.substr(0, path.find(L'\0'));
}

}  // namespace

std::wstring GetProcessImagePath(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  std::wstring path = ImagePathOf(process);
  CloseHandle(process);
  return path;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace velmora::sysinfo

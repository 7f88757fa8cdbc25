#include "platform/process_setup.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>

namespace velmora::platform {
namespace {

// GetProcAddress gives a generic function pointer; going through void(*)()
// tells the compiler the cast to the real signature is meant.
template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Whether CoInitializeEx succeeded on this thread, so that only a successful
// call is balanced.
thread_local bool com_initialized = false;

}  // namespace

void DeclareDpiUnaware() {
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto set = Export<SetContext>(user32, "SetProcessDpiAwarenessContext")) {
      set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));  // DPI_AWARENESS_CONTEXT_UNAWARE
      return;
    }
  }
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (auto set = Export<SetAwareness>(shcore, "SetProcessDpiAwareness")) set(0);  // PROCESS_DPI_UNAWARE
    FreeLibrary(shcore);
  }
}

bool InitComForThread() {
  com_initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  return com_initialized;
}

void UninitComForThread() {
  if (com_initialized) CoUninitialize();
  com_initialized = false;
}

// The running copy is found through a shared counter, not by its process id,
// so any process may take the right (it lasts until the user's next input).
void LetAnotherProgramComeForward() { AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace velmora::platform

/* A DLL an attacker plants beside a program: it leaves the file
   "planted-dll-was-loaded" in the current folder when it is loaded, and
   exports the one netapi32 function import-probe imports, so that the
   program's imports resolve against it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE marker = CreateFileW(L"planted-dll-was-loaded", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  }
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI NetApiBufferFree(LPVOID buffer) {
  (void)buffer;
  return 0;
}

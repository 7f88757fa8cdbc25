// A program that imports netapi32.dll (not a KnownDLL), built twice: once as
// the shipped programs are (cmake/WindowsShipped.cmake) and once without.
// The checks run on both: the static check must refuse the plain one, and a
// DLL planted beside each shows what Wine's loader does with them.
//   import-probe [DLL]   also loads DLL by name at run time
#include <windows.h>
#include <lm.h>

#include <cstdio>

int main(int argc, char** argv) {
  // A real call, so that the linker keeps netapi32.dll among the imports.
  NetApiBufferFree(nullptr);
  if (argc > 1) {
    HMODULE module = LoadLibraryA(argv[1]);
    char path[MAX_PATH] = "nowhere";
    if (module) GetModuleFileNameA(module, path, MAX_PATH);
    std::printf("loaded %s from %s\n", argv[1], path);
  }
  return 0;
}

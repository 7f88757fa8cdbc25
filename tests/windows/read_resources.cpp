// read-resources: copies two resources of a Windows program out of its file,
// read the way Windows reads them (the file loaded as a resource module):
// the manifest (RT_MANIFEST 1) to OUT_DIR\manifest.xml and "ZIPRES"/102 to
// OUT_DIR\zipres-102.bin; then loads its icon (group 1, 32 x 32) and prints
// the company and version its VERSIONINFO gives through the version API.
// Exit code 1 names the resource that is missing.
//
//   read-resources PROGRAM OUT_DIR

#include <windows.h>
#include <shellapi.h>
#include <winver.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool CopyResource(HMODULE module, const wchar_t* type, int id, const std::filesystem::path& out) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  std::FILE* f = _wfopen(out.c_str(), L"wb");
  if (!f) return false;
  const size_t size = SizeofResource(module, found);
  const bool ok = std::fwrite(bytes, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// "CompanyName" and "FileVersion" as Explorer's Properties read them.
bool PrintVersionInfo(const wchar_t* program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  std::string block(size, '\0');
  if (size == 0 || !GetFileVersionInfoW(program, 0, size, block.data())) return false;
  for (const wchar_t* key : {L"CompanyName", L"FileVersion"}) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &text, &length) || length == 0) return false;
    std::printf("%ls=%ls\n", key, static_cast<const wchar_t*>(text));
  }
  return true;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) {
    std::fputs("usage: read-resources PROGRAM OUT_DIR\n", stderr);
    return 2;
  }
  HMODULE module =
      LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    std::fprintf(stderr, "cannot load the program's resources (error %lu)\n", GetLastError());
    return 1;
  }
  const std::filesystem::path out = argv[2];
  if (!CopyResource(module, MAKEINTRESOURCEW(24), 1, out / L"manifest.xml")) {
    std::fputs("no manifest (RT_MANIFEST 1)\n", stderr);
    return 1;
  }
  if (!CopyResource(module, L"ZIPRES", 102, out / L"zipres-102.bin")) {
    std::fputs("no resource ZIPRES/102\n", stderr);
    return 1;
  }
  HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0);
  if (!icon) {
    std::fprintf(stderr, "no icon group 1 that loads (error %lu)\n", GetLastError());
    return 1;
  }
  DestroyIcon(static_cast<HICON>(icon));
  if (!PrintVersionInfo(argv[1])) {
    std::fputs("no VERSIONINFO readable through the version API\n", stderr);
    return 1;
  }
  return 0;
}

#include "ui/skin_archive.h"

#include <windows.h>

namespace velmora::ui {

std::span<const uint8_t> SkinArchive() {
  // The archive is resource "ZIPRES"/102 of the program's own file; resource
  // memory lives as long as the module, so the bytes need no copy.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(102), L"ZIPRES");
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const DWORD size = SizeofResource(nullptr, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return {};
  return {static_cast<const uint8_t*>(bytes), size};
}

}  // namespace velmora::ui

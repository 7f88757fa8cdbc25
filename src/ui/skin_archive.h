#pragma once
// The installer's skin (the three window descriptions and img/) as the zip
// archive built from src/ui/skin: linked into the program on Linux, resource
// "ZIPRES"/102 of the executable on Windows.

#include <cstdint>
#include <span>

namespace velmora::ui {

// Empty when the program carries no archive.
std::span<const uint8_t> SkinArchive();

// Hands the archive to the window toolkit; false when it cannot be read.
bool RegisterSkinArchive();

}  // namespace velmora::ui

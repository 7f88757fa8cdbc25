#pragma once
// The installer's skin (the three window descriptions and img/) as the zip
// archive built from src/ui/skin and linked into the program.

#include <cstdint>
#include <span>

namespace velmora::ui {

std::span<const uint8_t> SkinArchive();

// Hands the archive to the window toolkit; false when it cannot be read.
bool RegisterSkinArchive();

}  // namespace velmora::ui

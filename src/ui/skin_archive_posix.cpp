/*
 * Wraps the zip bytes linked into the program as a span, without copying them.
 */
#include "ui/skin_archive.h"

extern const unsigned char kVelmoraSkinZip[];
extern const unsigned long kVelmoraSkinZip_size;

namespace velmora::ui {

std::span<const uint8_t> SkinArchive() {
  return {reinterpret_cast<const uint8_t*>(kVelmoraSkinZip), static_cast<size_t>(kVelmoraSkinZip_size)};
}

}  // namespace velmora::ui

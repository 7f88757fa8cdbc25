/*
 * Feeds the bytes from SkinArchive() to the shared toolkit and returns its verdict.
 */
#include "ui/skin_archive.h"

#include "ui/toolkit/toolkit.h"

namespace velmora::ui {

bool RegisterSkinArchive() { return Toolkit::Get().SetSkinArchive(SkinArchive()); }

}  // namespace velmora::ui

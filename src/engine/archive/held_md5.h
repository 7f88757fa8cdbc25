#pragma once
// The MD5 of an archive read through the handle that the extraction then
// reads from, in the form GetFileMd5 gives (32 upper-case hex digits,
// "null" when it cannot be read).

#include <string>

#include "platform/held_file.h"

namespace velmora::engine {

std::string HeldFileMd5(const platform::HeldFile& file);

}  // namespace velmora::engine

#pragma once
// The archives testdata/make_archives.sh made at build time, linked into the
// Windows test program (it cannot read the build folder once the test
// machine has no drive for it).

#include <string_view>

namespace velmora::engine::testing {

// The bytes of OUT_DIR/<name>.7z, or of the tests' setup program for
// "recording-setup"; empty for an unknown name.
std::string_view Fixture(std::string_view name);

}  // namespace velmora::engine::testing

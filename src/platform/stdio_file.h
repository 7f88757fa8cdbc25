#pragma once
// A C stdio stream on a file named by a path. std::fopen takes narrow text,
// which on Windows is the ANSI code page and cannot name every file; a path
// holds the name in the system's own form.

#include <cstdio>
#include <filesystem>

namespace velmora::platform {

// std::fopen with `mode` ("rb", "ab", ...); nullptr with errno set on failure.
std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode);

}  // namespace velmora::platform

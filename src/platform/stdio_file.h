#pragma once
// A C stdio stream on a file named by a path. std::fopen takes narrow text,
// which on Windows is the ANSI code page and cannot name every file; a path
// holds the name in the system's own form.

#include <cstdio>
#include <filesystem>

namespace velmora::platform {

// std::fopen with `mode` ("rb", "ab", ...); nullptr with errno set on failure.
std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode);

// A stream appending to the file `path` names itself (created when missing):
// never to what a link or junction there leads to, never to a file that has
// a second name elsewhere (a hard link), never a FIFO or device. Such an
// object at the name is removed as itself and a new file made in its place.
// nullptr with errno set when that fails.
std::FILE* OpenOwnAppendFile(const std::filesystem::path& path);

}  // namespace velmora::platform

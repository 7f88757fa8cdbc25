#pragma once
// The installer's MD5 helpers: 32 upper-case hex digits.

#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora {

// MD5 of a file's bytes, or "null" when the file cannot be opened.
std::string GetFileMd5(const std::filesystem::path& path);
// MD5 of a byte buffer.
std::string GetBufferMd5(const void* data, size_t length);

}  // namespace velmora

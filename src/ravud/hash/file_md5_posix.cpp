/*
 * Computes the MD5 of a file or a buffer on POSIX systems, both through ravud::Md5Digest. The file
 * is read and hashed one block at a time, so memory use does not grow with its size.
 */
#include "ravud/hash/file_md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "ravud/hash/digest.h"

namespace velmora {

namespace {
std::string UpperHex(ravud::Md5Digest& md5) {
  md5.final();
  return ravud::ToHex(md5.bytes(), md5.size(), true);
}
}  // namespace

std::string GetFileMd5(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "null";
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr size_t kBlock = 1 << 20;  // large reads keep pace with md5sum
  auto block = std::make_unique<unsigned char[]>(kBlock);
  ravud::Md5Digest md5;
  while (true) {
    ssize_t got = ::read(fd, block.get(), kBlock);
    // A read that a signal interrupted has delivered nothing, so repeating it skips no bytes.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    md5.update(block.get(), static_cast<size_t>(got));
  }
  ::close(fd);
  return UpperHex(md5);
}

std::string GetBufferMd5(const void* data, size_t length) {
  ravud::Md5Digest md5;
  md5.update(data, length);
  return UpperHex(md5);
}

}  // namespace velmora

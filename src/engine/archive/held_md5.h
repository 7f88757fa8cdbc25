#pragma once
// The MD5 of an archive read through the handle that the extraction then
// reads from, in the form GetFileMd5 gives (32 upper-case hex digits,
// "null" when it cannot be read).

#include <filesystem>
#include <future>
#include <string>

#include "platform/held_file.h"

namespace velmora::engine {

std::string HeldFileMd5(const platform::HeldFile& file);

// An archive held open from the moment it is complete until it has been
// unpacked, with its MD5 read through that handle: the check and the
// extraction see the same bytes, and the check need not read the archive
// again when the extraction begins.
class HeldArchive {
 public:
  HeldArchive() = default;
  // Waits for a hash still running: it reads through the handle.
  ~HeldArchive() = default;
  HeldArchive(const HeldArchive&) = delete;
  HeldArchive& operator=(const HeldArchive&) = delete;

  // Opens `path` and hashes it through the handle: on a helper thread with
  // std::launch::async, at the first Md5() with std::launch::deferred.
  // False (the system's code in error()) when it cannot be opened.
  bool Open(const std::filesystem::path& path, std::launch when);
  int error() const { return file_.error(); }
  const platform::HeldFile& file() const { return file_; }

  // The MD5 of the bytes the handle reads now (waits for the hash). Read
  // again when someone has written the file since it was hashed.
  std::string Md5();

 private:
  platform::HeldFile file_;
  // Declared after the file, so destroyed (and waited for) before it closes.
  std::future<std::string> hashing_;
  std::string md5_;
};

}  // namespace velmora::engine

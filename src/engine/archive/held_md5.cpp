/*
 * Hashes an archive in 1 MiB pieces through its held handle. Open hands the work to a future; Md5
 * collects the result, keeps it, and hashes again if the file has changed since it was marked.
 */
#include "engine/archive/held_md5.h"

#include <memory>

#include "ravud/hash/digest.h"

namespace velmora::engine {

std::string HeldFileMd5(const platform::HeldFile& file) {
  constexpr size_t kBlock = 1 << 20;
  auto block = std::make_unique<unsigned char[]>(kBlock);
  ravud::Md5Digest md5;
  uint64_t offset = 0;
  for (;;) {
    const int64_t got = file.ReadAt(offset, block.get(), kBlock);
    if (got < 0) return "null";
    if (got == 0) break;
    md5.update(block.get(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  md5.final();
  return ravud::ToHex(md5.bytes(), md5.size(), /*upper=*/true);
}

namespace {

// Marked first: whatever is written afterwards shows in Unchanged().
std::string MarkAndHash(platform::HeldFile& file) {
  return file.MarkContent() ? HeldFileMd5(file) : "null";
}

}  // namespace

bool HeldArchive::Open(const std::filesystem::path& path, std::launch when) {
  // Dropping the old future waits for a hash still running on its thread, so file_ is not reopened
  // under it.
  hashing_ = {};
  md5_.clear();
  if (!file_.Open(path)) return false;
  hashing_ = std::async(when, [this] { return MarkAndHash(file_); });
  return true;
}

std::string HeldArchive::Md5() {
  // get() empties the future, so later calls rely on md5_.
  if (hashing_.valid()) md5_ = hashing_.get();
  if (!file_.is_open()) return "null";
  if (md5_.empty() || !file_.Unchanged()) md5_ = MarkAndHash(file_);
  return md5_;
}

}  // namespace velmora::engine

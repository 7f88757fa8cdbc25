#include "ravud/target_file.h"

#include "ravud/hash/hash_file.h"

namespace ravud {

TargetFile::~TargetFile() { close(); }

bool TargetFile::create(int64_t size) {
  std::lock_guard lock(mutex_);
  if (handle_ != -1) return false;
  if (!CreateFixedSizeFile(path_, size)) return false;
  return openLocked();
}

bool TargetFile::open() {
  std::lock_guard lock(mutex_);
  if (handle_ != -1) return false;
  return openLocked();
}

Result TargetFile::hash(const Options* options, std::string& out, int32_t hash_type) {
  const int32_t type = hash_type >= 0 ? hash_type : (options != nullptr ? options->hash_type : MD5);
  // Read through the open file, never by its name: every write went straight
  // to the system, so this sees them all, and only them.
  return hashReader([this](int64_t offset, void* data, int64_t length) {
    return readAt(offset, data, length);
  }, options, type, out);
}

}  // namespace ravud

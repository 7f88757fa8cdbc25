#include "engine/prefix_md5.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/long_path.h"
#include "ravud/hash/file_md5.h"

namespace velmora::engine {

namespace {
constexpr int64_t kChunk = 1 << 20;

// Reads [from, from + length) of `path` into `out`; false when it cannot.
bool ReadAt(const std::filesystem::path& path, int64_t from, int64_t length,
            std::vector<char>& out) {
  std::ifstream file(platform::FileApiPath(path), std::ios::binary);
  if (!file.seekg(from)) return false;
  out.resize(static_cast<size_t>(length));
  return static_cast<bool>(file.read(out.data(), length));
}
}  // namespace

PrefixMd5::PrefixMd5(std::filesystem::path temporary)
    : temporary_(std::move(temporary)), worker_([this] { Run(); }) {}

PrefixMd5::~PrefixMd5() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PrefixMd5::Advance(int64_t plan, int64_t bytes) {
  // Taken while the worker reads a chunk: once this returns for -1, the
  // temporary file is no longer open here and may move.
  std::lock_guard lock(mutex_);
  if (plan != plan_) {
    // A new plan writes the file again from nothing.
    plan_ = plan;
    final_ = 0;
    hashed_ = 0;
    broken_ = false;
    released_ = false;
    md5_.reset();
  }
  if (bytes < 0) {
    released_ = true;
  } else if (bytes > final_) {
    final_ = bytes;
  }
  wake_.notify_all();
}

void PrefixMd5::Run() {
  std::vector<char> chunk;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || (!released_ && !broken_ && hashed_ < final_); });
    if (stopping_) return;
    // The lock stays held over the read: the downloader's next report
    // waits for at most one chunk.
    const int64_t length = std::min(kChunk, final_ - hashed_);
    if (!ReadAt(temporary_, hashed_, length, chunk)) {
      broken_ = true;
      continue;
    }
    md5_.update(chunk.data(), chunk.size());
    hashed_ += length;
  }
}

std::string PrefixMd5::Finish(const std::filesystem::path& archive) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (broken_) return GetFileMd5(archive);
  std::ifstream file(platform::FileApiPath(archive), std::ios::binary);
  if (!file || !file.seekg(hashed_)) return GetFileMd5(archive);
  std::vector<char> chunk(static_cast<size_t>(kChunk));
  while (file.read(chunk.data(), kChunk) || file.gcount() > 0) {
    md5_.update(chunk.data(), static_cast<size_t>(file.gcount()));
  }
  md5_.final();
  return ravud::ToHex(md5_.bytes(), md5_.size(), true);
}

}  // namespace velmora::engine

#pragma once
// The MD5 of an archive, computed while it downloads: a helper thread hashes
// the start of the downloader's temporary file as soon as the downloader
// reports it final, so that once the archive is in place only its tail is
// left to hash.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ravud/hash/digest.h"

namespace velmora::engine {

class PrefixMd5 {
 public:
  // `temporary` is the file the downloader writes into.
  explicit PrefixMd5(std::filesystem::path temporary);
  ~PrefixMd5();
  PrefixMd5(const PrefixMd5&) = delete;
  PrefixMd5& operator=(const PrefixMd5&) = delete;

  // The downloader's report (ravud::PrefixFunctor), on its task thread.
  void Advance(int64_t plan, int64_t bytes);
  // The MD5 (upper case, as GetFileMd5 gives it) of the finished archive at
  // `archive`, which the temporary file of the last plan has become: the
  // part hashed so far, then the rest read from `archive`. "null" when it
  // cannot be read. Call once, after the download has succeeded.
  std::string Finish(const std::filesystem::path& archive);

 private:
  void Run();

  const std::filesystem::path temporary_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t plan_ = 0;       // the plan the digest belongs to
  int64_t final_ = 0;      // bytes of the temporary file reported final
  int64_t hashed_ = 0;     // bytes fed to the digest
  bool released_ = false;  // the temporary file is about to move: no reading
  bool stopping_ = false;
  bool broken_ = false;    // a read failed: Finish hashes the whole archive
  ravud::Md5Digest md5_;
  std::thread worker_;
};

}  // namespace velmora::engine

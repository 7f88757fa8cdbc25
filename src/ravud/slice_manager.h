#pragma once
// The plan of slices of one download, its temporary file and its index file.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ravud/options.h"
#include "ravud/result.h"
#include "ravud/slice.h"
#include "ravud/target_file.h"

namespace ravud {

// The 29 bytes every index file starts with.
inline constexpr const char kIndexTag[] = "RAVUD:EASY-FILE-DOWNLOAD(2.0)";
inline constexpr size_t kIndexTagLength = sizeof(kIndexTag) - 1;
// Suffixes of the files kept beside the target.
inline constexpr const char kTmpFileSuffix[] = ".ravud";
inline constexpr const char kIndexFileSuffix[] = ".efdindex";

class SliceManager {
 public:
  static std::shared_ptr<SliceManager> Create(const Options* options, std::string redirect_url);

  Result loadExistSlice(int64_t file_size, const std::string& content_md5);
  Result makeSlices(bool accept_ranges);
  Result checkAllSlicesComplete(bool with_hash);
  Result finishDownload(bool with_check, CURLM* multi);
  bool flushIndexFile();
  int64_t downloadedBytes() const;
  std::shared_ptr<Slice> findSlice(int32_t status) const;
  void dumpSlices() const;
  const Options* options() const { return options_; }
  CachePool& cachePool() { return cache_pool_; }

  const std::string& redirectUrl() const { return redirect_url_; }
  int64_t fileSize() const { return file_size_.load(); }
  void setFileInfo(int64_t file_size, const std::string& content_md5) {
    file_size_ = file_size;
    content_md5_ = content_md5;
  }
  const std::string& indexPath() const { return index_path_; }
  std::list<std::shared_ptr<Slice>>& slices() { return slices_; }
  std::shared_ptr<TargetFile> targetFile() const { return std::atomic_load(&target_file_); }
  void releaseTargetFile() { std::atomic_store(&target_file_, std::shared_ptr<TargetFile>()); }

 private:
  SliceManager(const Options* options, std::string redirect_url);
  Result loadIndex(int64_t file_size, const std::string& content_md5);

  std::weak_ptr<SliceManager> self_;
  const Options* options_;
  // Before the slices: their caches go back to it when they are destroyed.
  CachePool cache_pool_;
  std::string redirect_url_;
  std::atomic<int64_t> file_size_{0};
  std::string content_md5_;
  std::string index_path_;
  std::list<std::shared_ptr<Slice>> slices_;
  std::shared_ptr<TargetFile> target_file_;
};

}  // namespace ravud

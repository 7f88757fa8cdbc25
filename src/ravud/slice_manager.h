#pragma once
// The plan of slices of one download, its temporary file and its index file.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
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
inline constexpr const char kLockFileSuffix[] = ".lock";
// Most slices a plan holds; a larger file gets larger slices.
inline constexpr int64_t kMaxSlices = 4096;

class SliceManager {
 public:
  static std::shared_ptr<SliceManager> Create(const Options* options, std::string redirect_url);

  // `validator` is the probe's ETag or Last-Modified; an index written for
  // another one (or by a version that kept none) is not resumed.
  Result loadExistSlice(int64_t file_size, const std::string& content_md5,
                        const std::string& validator = "");
  Result makeSlices(bool accept_ranges);
  Result checkAllSlicesComplete(bool with_hash);
  // Ends every slice, writes the index, proves the file and moves it onto
  // the target.
  Result finishDownload(CURLM* multi);
  bool flushIndexFile();
  int64_t downloadedBytes() const;
  std::shared_ptr<Slice> findSlice(int32_t status) const;
  // Counts the bytes and the time of a transfer that ended.
  void noteTransfer(int64_t bytes, int64_t ms) {
    ended_bytes_ += bytes;
    ended_ms_ += ms;
  }
  // Splits the running slice that holds the download back, when there is
  // one: its end moves to the middle of what it still has to fetch, and the
  // returned idle slice (placed right after it) takes the rest.
  std::shared_ptr<Slice> splitSlowest();
  void dumpSlices() const;
  const Options* options() const { return options_; }
  CachePool& cachePool() { return cache_pool_; }

  const std::string& redirectUrl() const { return redirect_url_; }
  int64_t fileSize() const { return file_size_.load(); }
  void setFileInfo(int64_t file_size, const std::string& content_md5,
                   const std::string& validator = "") {
    file_size_ = file_size;
    content_md5_ = content_md5;
    validator_ = validator;
  }
  const std::string& validator() const { return validator_; }
  // The probe announced length 0: fetched like a file of unknown size, but
  // no body byte may be written.
  void setAnnouncedEmpty() { announced_empty_ = true; }
  // Bytes the file may hold at most: the planned size, 0 after an announced
  // length of 0, else -1 (no bound).
  int64_t byteLimit() const { return file_size_.load() != -1 ? file_size_.load() : (announced_empty_ ? 0 : -1); }
  // The probe's validators: every answer that delivers bytes must carry the
  // same ones.
  void setValidators(const std::string& etag, const std::string& last_modified) {
    etag_ = etag;
    last_modified_ = last_modified;
  }
  bool sameVersion(const std::string& etag, const std::string& last_modified) const {
    return (etag_.empty() || etag == etag_) &&
           (last_modified_.empty() || last_modified == last_modified_);
  }
  // What a ranged request names in If-Range: a strong ETag, else
  // Last-Modified (a weak ETag says nothing about the bytes); empty when
  // there is neither.
  std::string rangeValidator() const {
    return !etag_.empty() && etag_.rfind("W/", 0) != 0 ? etag_ : last_modified_;
  }

  // Set by a slice whose ranged request was answered with the whole file:
  // the server ignores Range, or the file changed under an If-Range.
  void noteRangeRefused() { restart_ = true; }
  // Set by a slice whose answer carried other validators: the file changed.
  void noteFileChanged() { restart_ = true; }
  // The bytes on disk may mix versions of the file: start again from zero.
  bool restartNeeded() const { return restart_.load(); }
  // Set by a slice whose write failed because the volume is full.
  void noteNoSpace() { no_space_ = true; }
  bool noSpace() const { return no_space_.load(); }
  // The transfers cannot succeed any more; the loop ends.
  bool mustStop() const { return restartNeeded() || noSpace(); }
  // Removes the temporary file and the index, so the next run starts afresh.
  void discardFiles();
  const std::string& indexPath() const { return index_path_; }
  std::list<std::shared_ptr<Slice>>& slices() { return slices_; }
  std::shared_ptr<TargetFile> targetFile() const { return std::atomic_load(&target_file_); }
  void releaseTargetFile() { std::atomic_store(&target_file_, std::shared_ptr<TargetFile>()); }

 private:
  SliceManager(const Options* options, std::string redirect_url);
  Result loadIndex(int64_t file_size, const std::string& content_md5,
                   const std::string& validator);
  int64_t plannedSliceSize(int64_t size) const;
  // The one check every delivered file passes (slice_proof.cpp).
  Result proveFile();
  // The expected hash, else the server's Content-MD5 when it is checked;
  // `verified` tells whether there was one to check.
  Result verifyHash(bool& verified);

  std::weak_ptr<SliceManager> self_;
  const Options* options_;
  // Before the slices: their caches go back to it when they are destroyed.
  CachePool cache_pool_;
  std::string redirect_url_;
  std::atomic<int64_t> file_size_{0};
  std::string content_md5_;
  std::string validator_;
  std::string etag_;
  std::string last_modified_;
  bool announced_empty_ = false;
  std::atomic<bool> restart_{false};
  std::atomic<bool> no_space_{false};
  std::string index_path_;
  // Guards the list itself: a split adds a slice while the progress and
  // speed threads count the bytes.
  mutable std::mutex slices_mutex_;
  std::list<std::shared_ptr<Slice>> slices_;
  std::shared_ptr<TargetFile> target_file_;
  std::atomic<int64_t> ended_bytes_{0};
  std::atomic<int64_t> ended_ms_{0};
};

}  // namespace ravud

#pragma once
// The plan of slices of one download, its temporary file and its index file.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ravud/options.h"
#include "ravud/result.h"
#include "ravud/resume_state.h"
#include "ravud/slice.h"
#include "ravud/target_file.h"

namespace ravud {

// The 29 bytes every index file starts with.
inline constexpr const char kIndexTag[] = "RAVUD:EASY-FILE-DOWNLOAD(2.0)";
inline constexpr size_t kIndexTagLength = sizeof(kIndexTag) - 1;

enum class IndexRead { kRead, kCannotOpen, kNotAnIndex };
inline constexpr const char kLockFileSuffix[] = ".lock";
// Most slices a plan holds; a larger file gets larger slices.
inline constexpr int64_t kMaxSlices = 4096;
// Most slices an index may hold: the plan's, and as many again made by
// splitting slices during the download (splitSlowest stops there).
inline constexpr int64_t kMaxIndexSlices = 2 * kMaxSlices;
// Largest index file read back. A slice takes at most about 110 bytes of it
// (four numbers of up to 19 digits and their keys), so the largest index is
// about 1 MiB; the rest leaves room for long URLs and paths.
inline constexpr size_t kMaxIndexBytes = 4u << 20;
// The JSON text of the index file at `path` (UTF-8 host path), after its tag
// and up to the first zero byte. Only a plain file of at most kMaxIndexBytes
// is read: anything else at the path (a FIFO, a device, a link, a folder, a
// huge or sparse file) is kNotAnIndex, and never waited on.
IndexRead ReadIndexText(const std::string& path, std::string& json_text);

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
  // The bytes the index would record now: on disk and proven so far.
  int64_t indexedBytes() const;
  std::shared_ptr<Slice> findSlice(int32_t status) const;
  // A transfer stored its first byte `ms` after it started.
  void noteFirstByte(int64_t ms) {
    int64_t fastest = fastest_first_byte_ms_.load();
    while ((fastest < 0 || ms < fastest) &&
           !fastest_first_byte_ms_.compare_exchange_weak(fastest, ms)) {
    }
  }
  // A transfer stored bytes at `now_ms` (steady clock).
  void noteData(int64_t now_ms) { last_data_ms_ = now_ms; }
  // The shortest time from a request to its first byte, 0 before any: the
  // round trip of the path. A request the server keeps waiting (a queued
  // connection) answers later, and must not stretch the measure.
  int64_t typicalFirstByteMs() const { return std::max<int64_t>(0, fastest_first_byte_ms_.load()); }
  // Splits the running slice that would finish last, when that is worth a
  // new request: its end moves to the middle of what it still has to fetch,
  // and the returned idle slice (placed right after it) takes the rest.
  std::shared_ptr<Slice> splitSlowest();
  // Numbers this plan of the file (a restart within one download makes a
  // new one) and tells the host it starts with nothing final.
  void setPlanNumber(int64_t plan);
  // Tells the host how much of the file, from its start, is final
  // (Options::prefix_functor), when that grew.
  void reportPrefix();
  // Transfers that stand still while others move give up their range.
  struct Released {
    int unserved = 0;  // never answered: the slice waits, whole, for a connection
    int silent = 0;    // answered, then silent: a new idle slice takes the rest
  };
  Released releaseStalled(CURLM* multi);
  // Libcurl's connection cache shared by the probe and the slices, so the
  // first slice goes on over the probe's connection.
  void setConnectionShare(std::shared_ptr<CURLSH> share) { share_ = std::move(share); }
  CURLSH* connectionShare() const { return share_.get(); }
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
  std::atomic<int64_t> fastest_first_byte_ms_{-1};
  std::atomic<int64_t> last_data_ms_{0};
  std::shared_ptr<CURLSH> share_;
  int64_t plan_ = 0;
  int64_t reported_prefix_ = 0;
  // Inserts `taker` right after `at` with the next free index.
  std::shared_ptr<Slice> addSliceAfter(const std::shared_ptr<Slice>& at, int64_t begin,
                                       int64_t end);
};

}  // namespace ravud

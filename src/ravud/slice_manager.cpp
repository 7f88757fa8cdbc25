#include "ravud/slice_manager.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <algorithm>

#include "platform/file_system.h"
#include "ravud/host_path.h"
#include "ravud/system_files.h"
#include "ravud/text_compare.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
constexpr int64_t kAutoSingleSliceLimit = 15728640;  // 15 MiB
constexpr int64_t kAutoSliceSize = 10485760;         // 10 MiB
constexpr int64_t kAutoMinSliceSize = 262144;        // 256 KiB

}  // namespace

SliceManager::SliceManager(const Options* options, std::string redirect_url)
    : options_(options),
      cache_pool_(options != nullptr && options->disk_cache_size > 0
                      ? static_cast<size_t>(options->disk_cache_size)
                      : 0),
      redirect_url_(std::move(redirect_url)) {
  if (options_ != nullptr) index_path_ = options_->target_file_path + kIndexFileSuffix;
}

std::shared_ptr<SliceManager> SliceManager::Create(const Options* options,
                                                   std::string redirect_url) {
  std::shared_ptr<SliceManager> manager(new SliceManager(options, std::move(redirect_url)));
  manager->self_ = manager;
  return manager;
}

int64_t SliceManager::plannedSliceSize(int64_t size) const {
  int64_t slice_size = 0;
  switch (options_->slice_policy) {
    case FIXED_SIZE:
      slice_size = options_->slice_policy_value;
      break;
    case FIXED_COUNT:
      // More slices than bytes would make slices of no byte: fewer instead.
      if (options_->slice_policy_value > 0) {
        slice_size = std::max<int64_t>(1, size / std::min(options_->slice_policy_value, kMaxSlices));
      }
      break;
    case AUTO: {
      slice_size = static_cast<float>(size) <= static_cast<float>(kAutoSingleSliceLimit)
                       ? size
                       : kAutoSliceSize;
      // Fewer slices than connections would leave connections idle from the
      // start: the file is cut in one slice per connection instead, none
      // smaller than a request is worth.
      const int64_t threads = std::max<int32_t>(1, options_->thread_num);
      if (size > 0 && (size - 1) / slice_size + 1 < threads) {
        slice_size = std::max(kAutoMinSliceSize, (size - 1) / threads + 1);
      }
      break;
    }
    default:
      break;
  }
  // A huge file or a tiny slice size would make a plan that fills memory:
  // the slices grow instead.
  if (slice_size > 0 && (size - 1) / slice_size + 1 > kMaxSlices) {
    slice_size = (size - 1) / kMaxSlices + 1;
    OutputVerbose(options_, "Slice count capped at %lld: slice size %lld.\n",
                  static_cast<long long>(kMaxSlices), static_cast<long long>(slice_size));
  }
  return slice_size;
}

Result SliceManager::makeSlices(bool accept_ranges) {
  namespace fs = std::filesystem;
  slices_.clear();
  releaseTargetFile();
  const std::string tmp_path = options_->target_file_path + kTmpFileSuffix;
  const int64_t size = file_size_.load();
  // A new plan gets a new file: whatever sits at the path (a link planted
  // there, or a file shared by a hard link) is removed, not written through.
  std::error_code ec;
  velmora::platform::RemovePath(HostPath(tmp_path), ec);
  const fs::path folder = HostPath(tmp_path).parent_path();
  velmora::platform::CreateFolders(folder, ec);
  const std::optional<fs::space_info> space = velmora::platform::VolumeSpace(folder, ec);
  if (space && size > 0 && static_cast<uintmax_t>(size) > space->available) {
    OutputVerbose(options_,
                  "Create target file failed: not enough free space on the target volume, "
                  "%lld bytes needed, %lld bytes free.\n",
                  static_cast<long long>(size), static_cast<long long>(space->available));
    return CREATE_TARGET_FILE_FAILED;
  }
  auto file = std::make_shared<TargetFile>(tmp_path);
  if (!file->create(size == -1 ? 0 : size)) {
    OutputVerbose(options_, "Create target file failed, GLE: %d.\n", LastSystemError());
    return CREATE_TARGET_FILE_FAILED;
  }
  std::atomic_store(&target_file_, file);

  auto self = self_.lock();
  if (size != -1 && accept_ranges) {
    const int64_t slice_size = plannedSliceSize(size);
    if (slice_size > 0) {
      const int64_t count = options_->slice_policy == FIXED_COUNT
                                ? std::min(options_->slice_policy_value, kMaxSlices)
                                : 0;
      int64_t begin = 0;
      for (int32_t number = 1;; ++number) {
        int64_t end = std::min(begin + slice_size, size) - 1;
        if (count > 0 && number == count) end = size - 1;
        slices_.push_back(std::make_shared<Slice>(number, begin, end, 0, self));
        if (end == size - 1) break;
        begin = end + 1;
      }
    }
  } else {
    slices_.push_back(std::make_shared<Slice>(0, 0, -1, 0, self));
  }
  dumpSlices();
  return SUCCESSED;
}

void SliceManager::discardFiles() {
  auto file = targetFile();
  if (file) file->close();
  std::error_code ec;
  velmora::platform::RemovePath(HostPath(file ? file->path() : options_->target_file_path + kTmpFileSuffix), ec);
  velmora::platform::RemovePath(HostPath(index_path_), ec);
}

Result SliceManager::checkAllSlicesComplete(bool with_hash) {
  if (with_hash) return proveFile();
  const int64_t size = file_size_.load();
  if (size == -1) return NOT_CLEARLY_RESULT;
  const int64_t downloaded = downloadedBytes();
  if (downloaded != size) {
    OutputVerbose(options_, "Slices total size(%lld) not qualified(%lld).\n",
                  static_cast<long long>(downloaded), static_cast<long long>(size));
    return SLICE_DOWNLOAD_FAILED;
  }
  return SUCCESSED;
}

Result SliceManager::finishDownload(CURLM* multi) {
  OutputVerbose(options_, "Start flushing cache to disk.\n");
  // Whoever reads the temporary file lets go of it before it moves.
  if (options_->prefix_functor) options_->prefix_functor(plan_, -1);
  Result slice_result = SUCCESSED;
  for (auto& slice : slices_) {
    Result r = slice->stopTransfer(multi);
    if (r != SUCCESSED) slice_result = r;
  }
  if (restart_.load()) {
    // What was written may belong to another version of the file.
    discardFiles();
    return TMP_FILE_EXPIRED;
  }
  const bool index_written = flushIndexFile();
  if (!index_written) OutputVerbose(options_, "Flush index file failed.\n");
  Result result = slice_result;
  if (no_space_.load()) {
    OutputVerbose(options_, "Write temp file failed: no space left on device.\n");
    result = NO_SPACE_LEFT;
  } else if (result == SUCCESSED) {
    result = proveFile();
  }
  std::error_code ec;
  if (result == HASH_VERIFY_NOT_PASS) {
    // Its slices look complete: kept, the next run would deliver it unchecked.
    OutputVerbose(options_, "Discard the temp file and its index.\n");
    discardFiles();
  } else if (result != SUCCESSED &&
             (downloadedBytes() == 0 ||
              (!index_written && !velmora::platform::PathExists(HostPath(index_path_))))) {
    // Nothing worth resuming, or no index that could resume it: a temporary
    // file nothing describes would only hold the disk.
    discardFiles();
  }
  if (result != SUCCESSED) return result;
  // The file moved is the file the slices wrote and the hash read: moved
  // through the handle held since it was created, at the size of the plan.
  auto file = targetFile();
  const int64_t expected = file_size_.load() != -1 ? file_size_.load() : downloadedBytes();
  int error = 0;
  const TargetFile::Move moved = file ? file->moveTo(options_->target_file_path, expected, error)
                                      : TargetFile::Move::kFailed;
  if (moved == TargetFile::Move::kNotOurs) {
    OutputVerbose(options_,
                  "The temp file was replaced, or does not measure %lld bytes: not delivered: %s.\n",
                  static_cast<long long>(expected), file->path().c_str());
    // What sits at its name now is not ours, and no index may resume it.
    discardFiles();
    return RENAME_TMP_FILE_FAILED;
  }
  if (moved != TargetFile::Move::kMoved) {
    OutputVerbose(options_, "Rename file failed, GLE: %u, %s => %s.\n",
                  static_cast<unsigned>(error),
                  (options_->target_file_path + kTmpFileSuffix).c_str(),
                  options_->target_file_path.c_str());
    return RENAME_TMP_FILE_FAILED;
  }
  if (index_path_.empty() || !velmora::platform::RemovePath(HostPath(index_path_), ec)) {
    OutputVerbose(options_, "Remove index file failed.\n");
  }
  OutputVerbose(options_, "Flush cache to disk successful.\n");
  return SUCCESSED;
}

int64_t SliceManager::downloadedBytes() const {
  std::lock_guard lock(slices_mutex_);
  int64_t total = 0;
  for (const auto& slice : slices_) total += slice->capacity() + slice->buffered();
  return total;
}

int64_t SliceManager::indexedBytes() const {
  std::lock_guard lock(slices_mutex_);
  int64_t total = 0;
  for (const auto& slice : slices_) total += slice->indexCapacity();
  return total;
}

std::shared_ptr<Slice> SliceManager::findSlice(int32_t status) const {
  for (const auto& slice : slices_) {
    if (slice->status() == status) return slice;
  }
  return nullptr;
}

void SliceManager::dumpSlices() const {
  std::ostringstream text;
  for (const auto& slice : slices_) {
    text << "<" << slice->index() << "> [" << slice->begin() << "~" << slice->end();
    if (slice->end() == -1) {
      text << "] (*), Disk: ";
    } else {
      text << "] (" << slice->length() << "), Disk: ";
    }
    text << slice->capacity() << ", Buffer: " << slice->buffered() << "\r\n";
  }
  OutputVerbose(options_, "%s", text.str().c_str());
}

}  // namespace ravud

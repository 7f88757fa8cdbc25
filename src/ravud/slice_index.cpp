// The index file beside the target: written during and after a download,
// read back to resume one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/file_system.h"
#include "ravud/curl_options.h"
#include "ravud/host_path.h"
#include "ravud/slice_manager.h"
#include "ravud/system_files.h"
#include "ravud/text_compare.h"
#include "ravud/verbose.h"

namespace ravud {

namespace {
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

IndexRead ReadIndexText(const std::string& path, std::string& json_text) {
  std::string content;
  switch (ReadSmallRegularFile(path, kMaxIndexBytes, content)) {
    case SmallFileRead::kRead: break;
    case SmallFileRead::kMissing:
    case SmallFileRead::kError: return IndexRead::kCannotOpen;
    case SmallFileRead::kNotAFile:
    case SmallFileRead::kTooLarge: return IndexRead::kNotAnIndex;
  }
  if (content.size() < kIndexTagLength || content.compare(0, kIndexTagLength, kIndexTag) != 0) {
    return IndexRead::kNotAnIndex;
  }
  // The JSON text runs up to the first zero byte, if any.
  json_text = content.substr(kIndexTagLength);
  json_text.resize(std::strlen(json_text.c_str()));
  return IndexRead::kRead;
}

Result SliceManager::loadExistSlice(int64_t file_size, const std::string& content_md5,
                                    const std::string& validator) {
  try {
    return loadIndex(file_size, content_md5, validator);
  } catch (const std::exception& e) {
    OutputVerbose(options_, "Load exist slice exception: %s.\n", e.what());
    slices_.clear();
    return INVALID_INDEX_FORMAT;
  }
}

Result SliceManager::loadIndex(int64_t file_size, const std::string& content_md5,
                               const std::string& validator) {
  std::string text;
  switch (ReadIndexText(index_path_, text)) {
    case IndexRead::kCannotOpen: return OPEN_INDEX_FILE_FAILED;
    case IndexRead::kNotAnIndex: return INVALID_INDEX_FORMAT;
    case IndexRead::kRead: break;
  }
  const nlohmann::json root = nlohmann::json::parse(text);

  const int64_t update_time = root.at("update_time").get<int64_t>();
  if (options_->tmp_file_expiry >= 0 && NowSeconds() - update_time > options_->tmp_file_expiry) {
    return TMP_FILE_EXPIRED;
  }
  const int64_t stored_size = root.at("file_size").get<int64_t>();
  if (stored_size != file_size) {
    OutputVerbose(options_, "File size has changed, tmp file expired: %lld -> %lld.\n",
                  static_cast<long long>(stored_size), static_cast<long long>(file_size));
    return TMP_FILE_EXPIRED;
  }
  const std::string stored_md5 = root.at("content_md5").get<std::string>();
  if (!EqualsIgnoreCase(stored_md5, content_md5) && options_->content_md5_check) {
    OutputVerbose(options_, "Content md5 has changed, tmp file expired: %s -> %s.\n",
                  stored_md5.c_str(), content_md5.c_str());
    return TMP_FILE_EXPIRED;
  }
  // Without a validator nothing tells that the bytes on disk belong to the
  // file the server has now (an index of an older version has none).
  const auto stored_validator = root.find("validator");
  if (stored_validator == root.end()) {
    OutputVerbose(options_, "Index keeps no validator, tmp file expired.\n");
    return TMP_FILE_EXPIRED;
  }
  if (stored_validator->get<std::string>() != validator) {
    OutputVerbose(options_, "File has changed on the server, tmp file expired: %s -> %s.\n",
                  stored_validator->get<std::string>().c_str(), validator.c_str());
    return TMP_FILE_EXPIRED;
  }
  const std::string tmp_path = root.at("target_tmp_file_path").get<std::string>();
  if (tmp_path.empty() || !CanReadAndWrite(tmp_path)) return TMP_FILE_CANNOT_RW;
  // The index may only ever deliver the temporary file of this target.
  if (tmp_path != options_->target_file_path + kTmpFileSuffix) {
    OutputVerbose(options_, "Index names another temp file: %s.\n", tmp_path.c_str());
    return TMP_FILE_CANNOT_RW;
  }
  auto file = std::make_shared<TargetFile>(tmp_path);
  if (!file->open()) return OPEN_TMP_FILE_FAILED;
  if (file->size() != file_size) return TMP_FILE_SIZE_ERROR;
  // Stored without user information (see flushIndexFile).
  if (root.at("url").get<std::string>() != WithoutUserInfo(options_->url)) return URL_DIFFERENT;
  if (root.at("redirect_url").get<std::string>() != WithoutUserInfo(redirect_url_) &&
      options_->redirect_url_check) {
    return REDIRECT_URL_DIFFERENT;
  }

  slices_.clear();
  auto self = self_.lock();
  auto found = root.find("slices");
  if (found != root.end() && !found->is_null()) {
    // More slices than any plan and its splits make: not an index of ours,
    // and each would cost a request.
    if (found->size() > static_cast<size_t>(kMaxIndexSlices)) {
      OutputVerbose(options_, "Index holds %lld slices, more than %lld.\n",
                    static_cast<long long>(found->size()), static_cast<long long>(kMaxIndexSlices));
      return INVALID_INDEX_FORMAT;
    }
    for (const auto& item : found->get_ref<const nlohmann::json::array_t&>()) {
      const int64_t begin = item.at("begin").get<int64_t>();
      const int64_t end = item.at("end").get<int64_t>();
      const int64_t capacity = item.at("capacity").get<int64_t>();
      // A slice that claims bytes outside the file, or more than its own
      // range, would make the next run write past its neighbours.
      if (begin < 0 || capacity < 0 || (end != -1 && (end < begin || end >= file_size)) ||
          (end != -1 && capacity > end - begin + 1)) {
        throw std::out_of_range("slice range out of file");
      }
      slices_.push_back(
          std::make_shared<Slice>(item.at("index").get<int32_t>(), begin, end, capacity, self));
    }
  }
  // The slices must cover the file exactly once, in order.
  int64_t next = 0;
  for (const auto& slice : slices_) {
    if (slice->begin() != next || slice->end() == -1) {
      next = -1;
      break;
    }
    next = slice->end() + 1;
  }
  if (next != file_size) {
    slices_.clear();
    OutputVerbose(options_, "Index slices do not cover the file.\n");
    return INVALID_INDEX_FORMAT;
  }
  // Those bytes were checked against their answers when they came; they
  // count as delivered for the size and the validators the index was kept for.
  for (auto& slice : slices_) slice->noteResumed(file_size, etag_, last_modified_);
  std::atomic_store(&target_file_, file);
  setFileInfo(file_size, content_md5, validator);
  OutputVerbose(options_, "Load exist slice success.\n");
  dumpSlices();
  return SUCCESSED;
}

bool SliceManager::flushIndexFile() {
  if (index_path_.empty()) return false;
  nlohmann::json slices = nlohmann::json::array();
  for (const auto& slice : slices_) {
    slices.push_back({{"begin", slice->begin()},
                      {"capacity", slice->indexCapacity()},
                      {"end", slice->end()},
                      {"index", slice->index()}});
  }
  auto file_ptr = targetFile();
  nlohmann::json root = {
      {"content_md5", content_md5_},
      {"file_size", file_size_.load()},
      // A password in the URL stays out of the file; the caller gives the
      // URL again to resume.
      {"redirect_url", WithoutUserInfo(redirect_url_)},
      {"slices", std::move(slices)},
      {"target_tmp_file_path",
       file_ptr ? file_ptr->path() : options_->target_file_path + kTmpFileSuffix},
      {"update_time", NowSeconds()},
      {"url", WithoutUserInfo(options_->url)},
      {"validator", validator_},
  };
  const std::string text = std::string(kIndexTag, kIndexTagLength) + root.dump();
  // Written whole beside the index and renamed over it, so a failed write (a
  // full disk) leaves the last good index; the rename also replaces a link planted
  // at the index path instead of writing through it.
  const std::string fresh = index_path_ + ".tmp";
  std::error_code ec;
  velmora::platform::RemovePath(HostPath(fresh), ec);
  // No fsync: on a journalling file system it would also force out every
  // dirty page of the temporary file, stalling the transfers for seconds.
  bool ok = WriteNewFile(fresh, text);
  if (ok) {
    ok = velmora::platform::RenamePath(HostPath(fresh), HostPath(index_path_), ec);
  }
  if (!ok) velmora::platform::RemovePath(HostPath(fresh), ec);
  return ok;
}

}  // namespace ravud

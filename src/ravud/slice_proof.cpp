// The proof a file passes before it is moved onto the target.
#include "ravud/slice_manager.h"
#include "ravud/text_compare.h"
#include "ravud/verbose.h"

namespace ravud {

// A file is delivered only when all of this holds:
//  - every byte the slices hold was written from an answer whose status and
//    range matched the request that asked for it (the slices' deliveries add
//    up to exactly the bytes they hold);
//  - every such answer carried the validators the probe saw;
//  - the size is proven: known when the plan was cut, stated as the total
//    by every answer that delivered bytes, and held in full; or, when it is
//    not, the file is proven otherwise: by the expected hash (or the checked
//    Content-MD5), or by one answer that carried it from its first byte to
//    the end it announced;
//  - the expected hash, where one is given, matches.
// Every way to SUCCESSED passes through here, right before the move.
Result SliceManager::proveFile() {
  const int64_t size = file_size_.load();
  const int64_t held = downloadedBytes();
  bool totals_agree = size != -1;
  int answers_with_bytes = 0;
  const Delivery* whole = nullptr;
  for (const auto& slice : slices_) {
    if (slice->status() == SLICE_FAILED) {
      OutputVerbose(options_, "Slice<%d> failed %d times.\n", slice->index(), slice->failures());
      return SLICE_DOWNLOAD_FAILED;
    }
    int64_t delivered = 0;
    for (const Delivery& d : slice->deliveries()) {
      if (!d.matched || !sameVersion(d.etag, d.last_modified)) {
        OutputVerbose(options_, "Slice<%d> holds bytes of an answer that does not prove them.\n",
                      slice->index());
        return SLICE_DOWNLOAD_FAILED;
      }
      delivered += d.bytes;
      if (d.bytes > 0) {
        ++answers_with_bytes;
        if (d.total != size) totals_agree = false;
      }
      if (d.from == 0 && d.clean && !d.resumed) whole = &d;
    }
    if (delivered != slice->capacity() + slice->buffered()) {
      OutputVerbose(options_, "Slice<%d> holds %lld bytes, its answers delivered %lld.\n",
                    slice->index(), static_cast<long long>(slice->capacity() + slice->buffered()),
                    static_cast<long long>(delivered));
      return SLICE_DOWNLOAD_FAILED;
    }
  }
  if (size != -1) {
    const Result complete = checkAllSlicesComplete(false);
    if (complete != SUCCESSED) return complete;
  }
  bool verified = false;
  const Result hash = verifyHash(verified);
  if (hash != SUCCESSED) return hash;
  const bool one_whole_answer = whole != nullptr && whole->bytes == held && answers_with_bytes <= 1;
  if (!totals_agree && !one_whole_answer && !verified) {
    OutputVerbose(options_,
                  "The file's size is not proven and there is no hash to check it against.\n");
    return NOT_CLEARLY_RESULT;
  }
  return SUCCESSED;
}

Result SliceManager::verifyHash(bool& verified) {
  const bool unknown_size = file_size_.load() == -1;
  verified = (options_->hash_verify_policy == ALWAYS ||
              (options_->hash_verify_policy == ONLY_UNKNOWN_SIZE && unknown_size)) &&
             (!options_->hash_value.empty() || (!content_md5_.empty() && options_->content_md5_check));
  if (!verified) return SUCCESSED;
  auto file = targetFile();
  std::string digest;
  const bool expected_given = !options_->hash_value.empty();
  OutputVerbose(options_, expected_given ? "Start calculate temp file hash.\n"
                                         : "Start calculate temp file md5.\n");
  if (!file || (expected_given ? file->hash(options_, digest)
                               : file->hash(options_, digest, MD5)) != SUCCESSED) {
    OutputVerbose(options_, expected_given ? "Calculate temp file hash failed.\n"
                                           : "Calculate temp file md5 failed.\n");
    return CALCULATE_HASH_FAILED;
  }
  OutputVerbose(options_, expected_given ? "Temp file hash: %s.\n" : "Temp file md5: %s.\n",
                digest.c_str());
  if (EqualsIgnoreCase(digest, expected_given ? options_->hash_value : content_md5_)) {
    OutputVerbose(options_, "Hash check passed.\n");
    return SUCCESSED;
  }
  OutputVerbose(options_, "Hash check not pass.\n");
  return HASH_VERIFY_NOT_PASS;
}

}  // namespace ravud

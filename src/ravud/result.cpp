/*
 * Turns a result code into its name by using the code as the position in a fixed table.
 */
#include "ravud/result.h"

#include <array>
#include <cstddef>

namespace ravud {

const char* GetResultString(int32_t result) {
  // Order is the rule here: a name's position must equal its code in Result. The size is written
  // out, so it has to grow with the list; 36 slots with 35 names would leave a null pointer in the
  // last.
  static constexpr std::array<const char*, 35> kNames = {
      "SUCCESSED",
      "UNKNOWN_ERROR",
      "INVALID_URL",
      "INVALID_INDEX_FORMAT",
      "INVALID_TARGET_FILE_PATH",
      "INVALID_THREAD_NUM",
      "INVALID_HASH_POLICY",
      "INVALID_SLICE_POLICY",
      "INVALID_NETWORK_CONN_TIMEOUT",
      "INVALID_NETWORK_READ_TIMEOUT",
      "INVALID_FETCH_FILE_INFO_RETRY_TIMES",
      "ALREADY_DOWNLOADING",
      "CANCELED",
      "RENAME_TMP_FILE_FAILED",
      "OPEN_INDEX_FILE_FAILED",
      "TMP_FILE_EXPIRED",
      "INIT_CURL_FAILED",
      "INIT_CURL_MULTI_FAILED",
      "SET_CURL_OPTION_FAILED",
      "ADD_CURL_HANDLE_FAILED",
      "CREATE_TARGET_FILE_FAILED",
      "CREATE_TMP_FILE_FAILED",
      "OPEN_TMP_FILE_FAILED",
      "URL_DIFFERENT",
      "TMP_FILE_SIZE_ERROR",
      "TMP_FILE_CANNOT_RW",
      "FLUSH_TMP_FILE_FAILED",
      "UPDATE_INDEX_FILE_FAILED",
      "SLICE_DOWNLOAD_FAILED",
      "HASH_VERIFY_NOT_PASS",
      "CALCULATE_HASH_FAILED",
      "FETCH_FILE_INFO_FAILED",
      "REDIRECT_URL_DIFFERENT",
      "NOT_CLEARLY_RESULT",
      "NO_SPACE_LEFT",
  };
  // The argument is a plain integer, so both ends are checked before the cast to an unsigned
  // index.
  if (result < 0 || result >= static_cast<int32_t>(kNames.size())) return "UNKNOWN";
  return kNames[static_cast<std::size_t>(result)];
}

}  // namespace ravud

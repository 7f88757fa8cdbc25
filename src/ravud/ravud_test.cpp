// The facade's refusals and setters, which need no server.
#include "ravud/ravud.h"

#include <gtest/gtest.h>

namespace ravud {
namespace {

// Each case uses a fresh downloader, so the check for an empty stored URL shows that this very
// refusal wrote nothing. The targets cover both separators with no name after them, forbidden
// characters with and without a folder, and an empty path.
TEST(RavudStart, RefusalsReachCallbackAndFuture) {
  const struct {
    const char* url;
    const char* target;
    Result expected;
  } cases[] = {
      {"", "/tmp/x.bin", INVALID_URL},
      {"http://127.0.0.1:1/a", "dir\\", INVALID_TARGET_FILE_PATH},
      {"http://127.0.0.1:1/a", "dir/", INVALID_TARGET_FILE_PATH},
      {"http://127.0.0.1:1/a", "dir/a?b.bin", INVALID_TARGET_FILE_PATH},
      {"http://127.0.0.1:1/a", "a|b", INVALID_TARGET_FILE_PATH},
      {"http://127.0.0.1:1/a", "", INVALID_TARGET_FILE_PATH},
  };
  for (const auto& c : cases) {
    Ravud ravud;
    // Starts as a value no case expects, so a callback that never ran fails the comparison below.
    Result from_callback = SUCCESSED;
    // The lambda writes to a local by reference. That holds because get() returns only after the
    // callback has finished, and the local outlives the wait.
    auto future = ravud.start(c.url, c.target, [&](Result r) { from_callback = r; });
    EXPECT_EQ(future.get(), c.expected) << c.url << " " << c.target;
    EXPECT_EQ(from_callback, c.expected);
    EXPECT_TRUE(ravud.options().url.empty());  // a refusal touches no option
  }
}

// The count is set to 7 first, so the refused 101 must still show 7, while 0 and -3 must have
// replaced it with 1.
TEST(RavudSetters, ThreadCount) {
  const struct {
    int32_t given;
    Result result;
    int32_t stored;
  } cases[] = {{0, SUCCESSED, 1}, {-3, SUCCESSED, 1}, {100, SUCCESSED, 100},
               {101, INVALID_THREAD_NUM, 7}, {7, SUCCESSED, 7}};
  for (const auto& c : cases) {
    Ravud ravud;
    ravud.setThreadNum(7);
    EXPECT_EQ(ravud.setThreadNum(c.given), c.result) << c.given;
    EXPECT_EQ(ravud.options().thread_num, c.stored) << c.given;
  }
}

TEST(RavudSetters, Defaults) {
  Ravud ravud;
  const Options& o = ravud.options();
  EXPECT_EQ(o.thread_num, 1);
  EXPECT_EQ(o.disk_cache_size, 20971520);
  EXPECT_EQ(o.fetch_file_info_retry_times, 1);
  EXPECT_EQ(o.network_conn_timeout, 3000);
  EXPECT_EQ(o.max_slice_failures, 3);
  EXPECT_TRUE(o.redirect_url_check);
  EXPECT_FALSE(o.content_md5_check);
  EXPECT_TRUE(o.stop_event->isSet());  // idle
}

// The numbers 5 and 3 lie past the last slice policy and the last hash policy. The final check
// shows that neither refused slice policy was stored.
TEST(RavudSetters, RangesRefused) {
  Ravud ravud;
  EXPECT_EQ(ravud.setSlicePolicy(FIXED_COUNT, 0), INVALID_SLICE_POLICY);
  EXPECT_EQ(ravud.setSlicePolicy(5, 1), INVALID_SLICE_POLICY);
  EXPECT_EQ(ravud.setHashVerifyPolicy(3, MD5, ""), INVALID_HASH_POLICY);
  EXPECT_EQ(ravud.setNetworkConnectionTimeout(-1), INVALID_NETWORK_CONN_TIMEOUT);
  EXPECT_EQ(ravud.setFetchFileInfoRetryTimes(-1), INVALID_FETCH_FILE_INFO_RETRY_TIMES);
  EXPECT_EQ(ravud.options().slice_policy, AUTO);
}

TEST(RavudSetters, HashValueMustBeAbleToMatch) {
  const std::string md5(32, 'a');
  const struct {
    int32_t type;
    std::string value;
    Result expected;
  } cases[] = {
      {MD5, md5, SUCCESSED},
      {MD5, "0123456789ABCDEF0123456789abcdef", SUCCESSED},
      {CRC32, "cbf43926", SUCCESSED},
      {SHA1, std::string(40, '0'), SUCCESSED},
      {SHA256, std::string(64, 'f'), SUCCESSED},
      {MD5, "", SUCCESSED},  // no check
      {MD5, "zz", INVALID_HASH_POLICY},
      {MD5, std::string(31, 'a'), INVALID_HASH_POLICY},
      {MD5, std::string(31, 'a') + "g", INVALID_HASH_POLICY},
      {SHA256, md5, INVALID_HASH_POLICY},
      {CRC32, " cbf4392", INVALID_HASH_POLICY},
  };
  // A valid SHA1 value goes in first, so a refusal has something to preserve. The value " cbf4392"
  // has the 8 characters a CRC32 needs and fails for its space alone, while the MD5 value under
  // SHA256 is valid hex and fails for its length alone.
  for (const auto& c : cases) {
    Ravud ravud;
    ASSERT_EQ(ravud.setHashVerifyPolicy(ALWAYS, SHA1, std::string(40, '1')), SUCCESSED);
    EXPECT_EQ(ravud.setHashVerifyPolicy(ALWAYS, c.type, c.value), c.expected) << c.value;
    // A refused value leaves the earlier one in place.
    EXPECT_EQ(ravud.options().hash_value,
              c.expected == SUCCESSED ? c.value : std::string(40, '1'))
        << c.value;
  }
}

// NO_SPACE_LEFT sits at position 34, the end of the name table, so 35 is the first number without
// a name.
TEST(RavudResult, Names) {
  EXPECT_STREQ(GetResultString(SUCCESSED), "SUCCESSED");
  EXPECT_STREQ(GetResultString(ALREADY_DOWNLOADING), "ALREADY_DOWNLOADING");
  EXPECT_STREQ(GetResultString(NOT_CLEARLY_RESULT), "NOT_CLEARLY_RESULT");
  EXPECT_STREQ(GetResultString(NO_SPACE_LEFT), "NO_SPACE_LEFT");
  EXPECT_STREQ(GetResultString(35), "UNKNOWN");
}

// No handler exists before the first start, so stop must cope with its absence; the stop event is
// set from the outset.
TEST(RavudStop, WhileIdleDoesNothing) {
  Ravud ravud;
  ravud.stop();
  EXPECT_TRUE(ravud.options().stop_event->isSet());
}

}  // namespace
}  // namespace ravud

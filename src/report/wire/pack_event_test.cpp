/*
 * Checks the reporting wire format by playing both sides: events are packed into frames under a
 * session key, then opened the way the service would, with the private key or with the session key
 * itself. Answers go the other way, built under a key and decoded back to a verdict. Most tests
 * draw their own key, so they do not depend on each other. Those of the process key share one key
 * per process and must choose the public key setting before that key's first use.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/wire/answer.h"
#include "report/wire/frame.h"
#include "report/wire/pack_event.h"
#include "report/wire/sealed_body.h"
#include "report/wire/session_key.h"
#include "report/wire/test_keys.h"
#include "report/wire/upload_decoder.h"

namespace velmora::report::wire {
namespace {

using B = std::vector<uint8_t>;
using testing::SharedTestKeys;

// The process's session key is made on first use from the public key the
// setting names. Other tests of this process may have pointed the setting at
// their own key pair first; the tests of the process key therefore check it
// with the key itself rather than with a particular private key.
void UsePublicKeySettingUnlessSet() {
  velmora::testing::SetEnv("VELMORA_REPORT_PUBLIC_KEY", SharedTestKeys().public_path, false);
}

// The private half of the shared pair; the test key file must exist and load, as the result is
// dereferenced at once.
RsaKey PrivateKey() { return *RsaKey::LoadPrivatePem(SharedTestKeys().private_path); }

// The fallback is empty, so a public key that cannot be loaded gives an unusable key here instead
// of a plausible substitute.
SessionKey FreshKey() { return MakeSessionKey(SharedTestKeys().public_path, SessionKey{}); }

TEST(SessionKey, FreshKeyIsSixteenCapitalHexDigitsWrappedForTheService) {
  const SessionKey key = FreshKey();
  ASSERT_TRUE(key.usable());
  ASSERT_EQ(key.key.size(), 16u);
  for (char c : key.key) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
  // Base64 writes 4 characters for every 3 bytes begun: the 128-byte block of a 1024-bit RSA key
  // makes 43 groups, hence 172.
  EXPECT_EQ(key.wrapped.size(), 172u);
  EXPECT_EQ(PrivateKey().Unwrap(key.wrapped), key.key);
  EXPECT_NE(FreshKey().key, key.key);  // every process draws its own
}

TEST(SessionKey, FallsBackWhenThePublicKeyIsMissingOrUnusable) {
  velmora::testing::TempDir dir;
  // Has a begin line but no end line, so there is no complete PEM block to read.
  velmora::testing::WriteFile(dir / "garbage.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n");
  const SessionKey fallback{"FEDCBA9876543210", std::string(172, 'W')};
  // No path, no file, a broken file, and a well-formed PEM of the wrong kind must all give the
  // fallback whole, key and wrapped text together.
  for (const std::string& path : {std::string(), (dir / "missing.pem").string(), (dir / "garbage.pem").string(),
                                 SharedTestKeys().private_path}) {
    const SessionKey key = MakeSessionKey(path, fallback);
    EXPECT_EQ(key.key, fallback.key) << path;
    EXPECT_EQ(key.wrapped, fallback.wrapped) << path;
  }
  EXPECT_FALSE(MakeSessionKey("", SessionKey{}).usable());
}

// A full round trip: what is packed with the session key is opened with nothing but the private
// key, so the wrapped key in the header must be enough to recover everything.
TEST(PackEvent, TheServiceGetsBackEveryParameterAndTheHeader) {
  const SessionKey key = FreshKey();
  // Covers an empty value, one longer than 255 bytes and one with multi-byte UTF-8 text.
  const ParamMap params = {{"A3", "0123456789abcdef0123456789abcdef"},
                           {"card_id", "install_start_card"},
                           {"empty", ""},
                           {"long", std::string(300, 'L')},
                           {"utf8", "\xE5\xAE\x89\xE8\xA3\x85"}};
  const auto frame = PackEventWith(key, 1'700'000'000'000, "VLMRINSTALL00001", "dt_error", params);
  ASSERT_TRUE(frame);
  // The first two bytes are the length of the whole frame, high byte first, counting themselves
  // and the closing line end: 0x01 0x2C would mean 300.
  EXPECT_EQ(frame->size(), (size_t((*frame)[0]) << 8 | (*frame)[1]));
  EXPECT_EQ((B(frame->end() - 2, frame->end())), (B{0x0D, 0x0A}));

  std::string error;
  const auto upload = DecodeUpload(PrivateKey(), *frame, error);
  ASSERT_TRUE(upload) << error;
  const TextPairs expected_header = {{"sdk_platform", "2"}, {"encr_type", "rsapost"},
                                     {"version", "v2"},     {"cmd", "request_v2"},
                                     {"kel_key", key.wrapped}, {"lyx_version", "3.0"},
                                     {"TYPE_COMPRESS", "2"}};
  EXPECT_EQ(upload->header, expected_header);
  // The decoder was given only the private key, so this match shows that the key travelled in the
  // header.
  EXPECT_EQ(upload->session_key, key.key);
  const RequestPackage& request = upload->request;
  EXPECT_EQ(request.version, 2);
  EXPECT_EQ(request.app_key, "VLMRINSTALL00001");
  EXPECT_EQ(request.sdk_version, "1.1.2.1");
  EXPECT_EQ(request.platform, "win");
  ASSERT_EQ(request.events.size(), 1u);
  const EventRecord& event = request.events[0];
  EXPECT_EQ(event.event_code, "dt_error");
  EXPECT_EQ(event.params, TextPairs(params.begin(), params.end()));
  EXPECT_EQ(event.time_ms, 1'700'000'000'000);
  EXPECT_TRUE(event.flag);
  EXPECT_EQ(event.kind, 1);
}

TEST(PackEvent, FailsWithoutEventCodeUsableKeyOrRoomInTheFrame) {
  const SessionKey key = FreshKey();
  EXPECT_FALSE(PackEventWith(key, 0, "app", "", {{"a", "b"}}));
  EXPECT_FALSE(PackEventWith(SessionKey{}, 0, "app", "code", {}));
  // The wrapped text has the right length, but a 5-character key is still refused.
  EXPECT_FALSE(PackEventWith(SessionKey{"short", std::string(172, 'W')}, 0, "app", "code", {}));
  // Random text does not compress: far more than the 16-bit length can carry.
  std::string noise;
  // A fixed seed gives the same text on every run. With 90 possible characters, each carries about
  // 6.5 bits, so 100000 of them need some 81000 bytes however well they are compressed, above the
  // limit of 65535.
  uint32_t state = 12345;
  for (int i = 0; i < 100000; ++i) {
    // Unsigned arithmetic wraps by design; the character comes from the upper bits because the low
    // bits of such a generator repeat quickly.
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>('!' + (state >> 16) % 90));
  }
  EXPECT_FALSE(PackEventWith(key, 0, "app", "code", {{"noise", noise}}));
}

TEST(PackEvent, OneProcessSendsOneKelKey) {
  // Must come before the first PackEvent, which makes the process key that later calls reuse.
  UsePublicKeySettingUnlessSet();
  const auto first = PackEvent("VLMRINSTALL00001", "dt_error", {{"a", "1"}});
  const auto second = PackEvent("VLMRINSTALL00001", "dt_error", {{"a", "2"}});
  ASSERT_TRUE(first && second);
  const SessionKey& key = ProcessSessionKey();
  ASSERT_TRUE(key.usable());
  EXPECT_EQ(key.wrapped.size(), 172u);
  const auto one = DecodeSocketRequest(*FrameContent(*first));
  const auto two = DecodeSocketRequest(*FrameContent(*second));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->header, UploadHeader(key.wrapped));
  EXPECT_EQ(two->header, UploadHeader(key.wrapped));
  // The body opens with the session key directly, so this test needs no private key and works
  // whichever public key the setting names.
  const auto body = OpenBody(key.key, one->body);
  ASSERT_TRUE(body);
  const auto request = DecodeRequestPackage(*body);
  ASSERT_TRUE(request);
  ASSERT_EQ(request->events.size(), 1u);
  EXPECT_EQ(request->events[0].params, (TextPairs{{"a", "1"}}));
  // The packing time is whole seconds in milliseconds.
  EXPECT_EQ(request->events[0].time_ms % 1000, 0);
  // A time left in seconds would be about a thousand times too small and fail here.
  EXPECT_GT(request->events[0].time_ms, 1'600'000'000'000);
}

TEST(DecodeAnswer, ReadsTheVerdictOrFails) {
  const SessionKey key = FreshKey();
  // Zero matters here: a decoded verdict of 0 is still a value, distinct from the empty result of
  // a failed decode.
  for (int8_t result : {int8_t{0}, int8_t{-1}, int8_t{5}}) {
    const auto answer = BuildAnswerFrame(key.key, ResponsePackage{result, "m", 1, ""});
    ASSERT_TRUE(answer);
    EXPECT_EQ(DecodeAnswerWith(key.key, *answer), result);
  }
  const B accepted = *BuildAnswerFrame(key.key, ResponsePackage{});
  EXPECT_FALSE(DecodeAnswerWith(FreshKey().key, accepted));  // another process's key
  EXPECT_FALSE(DecodeAnswerWith(key.key, B{}));
  // The length bytes claim 31 bytes, but the frame has 8.
  EXPECT_FALSE(DecodeAnswerWith(key.key, B{0x00, 0x1F, 't', 'h', 'i', 's', 0x0D, 0x0A}));
  // Cuts off the last byte of the line end, then a little more, then half of the frame.
  for (size_t cut : {size_t{1}, size_t{8}, accepted.size() / 2}) {
    EXPECT_FALSE(DecodeAnswerWith(key.key, B(accepted.begin(), accepted.end() - cut))) << cut;
  }

  // A body whose length is not a multiple of 16.
  SocketResponsePackage outer;
  // 40 is two blocks of 16 and 8 bytes over; the frame around it is well formed, so the refusal
  // has to come from the body.
  outer.body = B(40, 0x11);
  const auto odd = WrapFrame(EncodeSocketResponse(outer));
  EXPECT_FALSE(DecodeAnswerWith(key.key, *odd));
}

TEST(DecodeAnswer, UsesTheProcessKey) {
  UsePublicKeySettingUnlessSet();
  const auto answer = BuildAnswerFrame(ProcessSessionKey().key, ResponsePackage{-1, "", 0, ""});
  ASSERT_TRUE(answer);
  EXPECT_EQ(DecodeAnswer(*answer), -1);
}

}  // namespace
}  // namespace velmora::report::wire

#include "report/fit_to_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "report/kelvo_request.h"
#include "report/report_test_support.h"
#include "report/wire/frame.h"
#include "report/wire/pack_event.h"
#include "report/wire/rsa_keys.h"
#include "report/wire/session_key.h"
#include "report/wire/test_keys.h"
#include "report/wire/upload_decoder.h"

namespace velmora::report {
namespace {

// Whole UTF-8 sequences only (lead byte, then its continuation bytes).
bool WholeUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A stand-in packing whose frame is "key=value;" for each parameter, too
// long past `limit` bytes: sizes exact to the byte.
PackParams PlainPacker(size_t limit) {
  return [limit](const ParamMap& params) {
    std::string text;
    for (const auto& [k, v] : params) text += k + "=" + v + ";";
    if (text.size() > limit) return FitAttempt{std::nullopt, true};
    return FitAttempt{Bytes(text.begin(), text.end()), false};
  };
}

size_t PlainSize(const ParamMap& params) {
  size_t n = 0;
  for (const auto& [k, v] : params) n += k.size() + v.size() + 2;
  return n;
}

TEST(Utf8Prefix, NeverEndsInsideASequence) {
  // One character of each length: 1, 2, 3 and 4 bytes, then one more.
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
  const size_t starts[] = {0, 1, 3, 6, 10, 11};  // where each character begins
  for (size_t max = 0; max <= text.size() + 1; ++max) {
    SCOPED_TRACE(max);
    const std::string_view prefix = Utf8Prefix(text, max);
    EXPECT_TRUE(WholeUtf8(prefix));
    EXPECT_EQ(prefix, std::string_view(text).substr(0, prefix.size()));
    // The longest such prefix: the last character start not past `max`.
    size_t expected = 0;
    for (size_t s : starts)
      if (s <= max) expected = s;
    EXPECT_EQ(prefix.size(), std::min(expected, text.size()));
  }
}

TEST(FitToFrame, AtTheLimit) {
  const ParamMap base = {{"event_code", "dt_error"}, {"log_id", std::string(36, 'G')}};
  const size_t limit = 200;
  const size_t room = limit - PlainSize(base) - std::string("name=;").size();
  struct Case {
    const char* what;
    std::string name;
    bool cut;
  } cases[] = {
      {"exactly fits", std::string(room, 'n'), false},
      {"one byte over", std::string(room + 1, 'n'), true},
      {"far over", std::string(120000, 'n'), true},
      {"three-byte characters over the limit", std::string(120000 / 3, 'x'), true},
  };
  // The last case: "中" (3 bytes) repeated, so that the cut falls inside one.
  std::string wide;
  for (int i = 0; i < 40000; ++i) wide += "\xE4\xB8\xAD";
  cases[3].name = wide;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParamMap params = base;
    params["name"] = c.name;
    const FitResult fit = FitToFrame(PlainPacker(limit), params);
    ASSERT_TRUE(fit.frame);
    EXPECT_LE(fit.frame->size(), limit);
    EXPECT_EQ(params.at("event_code"), "dt_error") << "the event's own fields are never cut";
    EXPECT_EQ(params.at("log_id"), std::string(36, 'G'));
    if (!c.cut) {
      EXPECT_EQ(params.at("name"), c.name);
      EXPECT_EQ(params.count(kCutListKey), 0u);
      EXPECT_TRUE(fit.cut.empty());
      continue;
    }
    const std::string& got = params.at("name");
    ASSERT_GE(got.size(), 3u);
    EXPECT_TRUE(got.ends_with(kCutEnd));
    const std::string kept = got.substr(0, got.size() - 3);
    EXPECT_EQ(kept, c.name.substr(0, kept.size()));
    EXPECT_TRUE(WholeUtf8(got));
    EXPECT_EQ(params.at(kCutListKey), "name:" + std::to_string(c.name.size()));
    // As much as fits: short of the limit by less than one more character.
    EXPECT_GE(PlainSize(params) + 2, limit) << PlainSize(params);
    EXPECT_LE(PlainSize(params), limit);
  }
}

TEST(FitToFrame, LongestValuesAreCutFirstAndShortOnesKept) {
  ParamMap params = {{"a", std::string(500, 'a')}, {"b", std::string(80, 'b')}, {"c", "short"}};
  const FitResult fit = FitToFrame(PlainPacker(300), params);
  ASSERT_TRUE(fit.frame);
  EXPECT_EQ(params.at("b"), std::string(80, 'b'));
  EXPECT_EQ(params.at("c"), "short");
  EXPECT_LT(params.at("a").size(), 500u);
  EXPECT_EQ(params.at(kCutListKey), "a:500");
}

// A repacked event (its attempt count changed) keeps the sizes its values had
// before they were first cut.
TEST(FitToFrame, ARepackKeepsTheOriginalSizes) {
  ParamMap params = {{"name", std::string(1000, 'n')}, {"report_count", "0"}};
  ASSERT_TRUE(FitToFrame(PlainPacker(300), params).frame);
  params["report_count"] = "12345678901234567890";
  const FitResult again = FitToFrame(PlainPacker(300), params);
  ASSERT_TRUE(again.frame);
  EXPECT_EQ(params.at(kCutListKey), "name:1000");
  EXPECT_EQ(params.at("report_count"), "12345678901234567890");
}

TEST(FitToFrame, WhenNothingCanHelpTheParametersStayAsTheyCame) {
  ParamMap long_key = {{std::string(400, 'k'), "v"}, {"name", std::string(400, 'n')}};
  const ParamMap before = long_key;
  const FitResult fit = FitToFrame(PlainPacker(300), long_key);
  EXPECT_FALSE(fit.frame);
  EXPECT_TRUE(fit.too_long);
  EXPECT_EQ(long_key, before);

  ParamMap any = {{"name", "x"}};
  const FitResult failed =
      FitToFrame([](const ParamMap&) { return FitAttempt{std::nullopt, false}; }, any);
  EXPECT_FALSE(failed.frame);
  EXPECT_FALSE(failed.too_long) << "packing failed for another reason";
}

// Random letters barely compress: the size of the packed frame follows the
// length of the value, and the real frame limit can be met to the byte.
std::string Incompressible(size_t size, uint32_t seed) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = kAlphabet[random() % 64];
  return text;
}

class RealFrame : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseSharedServiceKey(); }
  static wire::PackResult Pack(const ParamMap& params) {
    return wire::PackEventChecked(wire::ProcessSessionKey(), 1'700'000'000'000, "VLMRINSTALL00001",
                                  "dt_error", params);
  }
  static PackParams Packer() {
    return [](const ParamMap& p) {
      auto r = Pack(p);
      return FitAttempt{std::move(r.frame), r.too_long};
    };
  }
  static std::optional<wire::DecodedUpload> Decode(const Bytes& frame) {
    static const auto key =
        wire::RsaKey::LoadPrivatePem(wire::testing::SharedTestKeys().private_path);
    std::string error;
    return wire::DecodeUpload(*key, frame, error);
  }
};

// At the 16-bit length's own limit: the longest value that packs whole is
// sent whole; one byte more is cut, and still fits.
TEST_F(RealFrame, TheLongestValueThatFitsIsSentWholeAndOneByteMoreIsCut) {
  const std::string text = Incompressible(100000, 3);
  size_t fits = 0, too_long = text.size();  // the search's bounds
  ASSERT_TRUE(Pack({{"name", text.substr(0, fits)}}).frame);
  ASSERT_TRUE(Pack({{"name", text}}).too_long);
  while (too_long - fits > 1) {
    const size_t mid = (fits + too_long) / 2;
    (Pack({{"name", text.substr(0, mid)}}).frame ? fits : too_long) = mid;
  }
  std::cout << "longest value sent whole: " << fits << " bytes\n";

  ParamMap whole = {{"name", text.substr(0, fits)}};
  const FitResult at_limit = FitToFrame(Packer(), whole);
  ASSERT_TRUE(at_limit.frame);
  EXPECT_TRUE(at_limit.cut.empty());
  EXPECT_EQ(whole.at("name"), text.substr(0, fits));
  EXPECT_GT(at_limit.frame->size(), 0xFFFFu - 64) << "near the length field's limit";

  ParamMap over = {{"name", text.substr(0, fits + 1)}};
  const FitResult cut = FitToFrame(Packer(), over);
  ASSERT_TRUE(cut.frame);
  EXPECT_LE(cut.frame->size(), 0xFFFFu);
  const auto upload = Decode(*cut.frame);
  ASSERT_TRUE(upload);
  const auto& sent = upload->request.events.at(0).params;
  const ParamMap sent_map(sent.begin(), sent.end());
  EXPECT_EQ(sent_map, over);
  EXPECT_EQ(over.at(kCutListKey), "name:" + std::to_string(fits + 1));
  const std::string& got = over.at("name");
  EXPECT_TRUE(got.ends_with(kCutEnd));
  EXPECT_EQ(got.substr(0, got.size() - 3), text.substr(0, got.size() - 3));
}

// The case: a failure event naming a component of 120,000 characters
// (Chinese, three bytes each) is packed, cut to fit, and the service reads it.
TEST_F(RealFrame, AFailureEventWithAHugeNameIsCutAndReadable) {
  std::mt19937 random(29);
  std::string name;
  for (int i = 0; i < 120000; ++i) {
    const uint32_t cp = 0x4E00 + random() % 0x5000;  // CJK ideographs
    name += static_cast<char>(0xE0 | (cp >> 12));
    name += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    name += static_cast<char>(0x80 | (cp & 0x3F));
  }
  KelvoRequest request("VLMRINSTALL00001", "dt_error",
                       {{"name", name}, {"error_code", "5"}, {"log_id", "ID"}}, nullptr);
  ASSERT_FALSE(request.body.empty()) << "not dropped";
  EXPECT_LE(request.body.size(), 0xFFFFu);
  const auto upload = Decode(request.body);
  ASSERT_TRUE(upload);
  const auto& sent = upload->request.events.at(0).params;
  const ParamMap sent_map(sent.begin(), sent.end());
  EXPECT_EQ(sent_map.at("error_code"), "5");
  EXPECT_EQ(sent_map.at(kCutListKey), "name:360000");
  const std::string& got = sent_map.at("name");
  EXPECT_TRUE(WholeUtf8(got));
  EXPECT_TRUE(got.ends_with(kCutEnd));
  EXPECT_EQ(got.substr(0, got.size() - 3), name.substr(0, got.size() - 3));
  EXPECT_GT(got.size(), 30000u) << "as much as the frame carries";
  EXPECT_EQ(request.params, sent_map) << "the store keeps what is sent";
}

}  // namespace
}  // namespace velmora::report

/*
 * Checks the channel record both in memory and through files in a temporary directory. Most
 * damaged inputs are made from one valid stamped file by changing a few bytes, so that a case gets
 * past the earlier checks and fails at the one it is meant for. The read cases compare the exact
 * log line, which ties these tests to the wording in the reader. Parsing is tested apart from
 * reading, on plain JSON texts.
 */
#include "config/channel_record.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kJson[] =
    R"({"channel_id":10000,"app_id":"","app_type":0,"build_id":1427,"display_name":"HalvornOrvistore"})";
const std::string kBody(64, 'x');  // stands for the installer before the record

TEST(ChannelRecordTest, BuildPadsToMultipleOfEightWithCapitalDigest) {
  const std::string record = BuildChannelRecord(kJson);
  // sizeof counts the literal's closing NUL, which is not part of the JSON.
  const size_t json_len = sizeof(kJson) - 1;
  EXPECT_EQ(record.size() % 8, 0u);
  // Fewer than 8 bytes of padding means that no more was added than the rounding needs.
  EXPECT_LT(record.size() - kChannelTrailerSize - json_len, 8u);
  const std::string padded = record.substr(0, record.size() - kChannelTrailerSize);
  EXPECT_EQ(padded.substr(json_len), std::string(padded.size() - json_len, '\0'));
  const std::string trailer = record.substr(record.size() - kChannelTrailerSize);
  EXPECT_EQ(static_cast<unsigned char>(trailer[0]), 0xF4);
  EXPECT_EQ(static_cast<unsigned char>(trailer[1]), 0x0E);
  // One byte is enough for this text: 95 bytes of JSON are padded to 96, below 256.
  EXPECT_EQ(static_cast<unsigned char>(trailer[2]), padded.size());
  EXPECT_EQ(trailer.substr(6, 32), Md5HexUpper(padded));
  EXPECT_EQ(trailer[38], '\0');
  EXPECT_EQ(trailer[39], '\x01');
  EXPECT_EQ(Md5HexUpper(""), "D41D8CD98F00B204E9800998ECF8427E");
}

struct ReadCase {
  const char* name;
  std::function<std::string()> file;  // whole file bytes; empty function = no file
  std::string json;                   // expected text when ok
  std::string error;                  // expected log line otherwise
};

std::string Stamped(const std::string& json) { return kBody + BuildChannelRecord(json); }

// Takes the file by value, so the caller's bytes stay as they are. The offset counts from the
// start of the trailer: 0 is the low byte of the magic, 2 to 5 are the length.
std::string WithTrailerByte(std::string file, size_t offset_in_trailer, char value) {
  file[file.size() - kChannelTrailerSize + offset_in_trailer] = value;
  return file;
}

TEST(ChannelRecordTest, ReadTable) {
  const std::string stamped = Stamped(kJson);
  const ReadCase cases[] = {
      {"valid", [&] { return stamped; }, kJson, ""},
      {"wrong magic", [&] { return WithTrailerByte(stamped, 0, '\xF5'); }, "", "compare magic failed."},
      {"length zero",
       [&] {
         std::string f = stamped;
         // The magic stays valid, so the zero length alone has to bring the message, which is the
         // same as for a wrong magic.
         for (int i = 2; i < 6; ++i) f = WithTrailerByte(f, i, '\0');
         return f;
       },
       "", "compare magic failed."},
      {"one changed byte",
       [&] {
         std::string f = stamped;
         // Flips one bit inside the JSON and leaves the trailer alone, so only the digest can
         // tell.
         f[kBody.size() + 3] ^= 1;
         return f;
       },
       "", "install json md5 mismatch"},
      {"small-letter digits",
       [&] {
         std::string f = stamped;
         // The digits start 34 bytes before the end, at trailer offset 6, and end before the last
         // two bytes.
         for (size_t i = f.size() - 34; i < f.size() - 2; ++i) f[i] = static_cast<char>(std::tolower(f[i]));
         return f;
       },
       kJson, ""},
      {"length beyond the file",
       [&] { return WithTrailerByte(WithTrailerByte(stamped, 4, '\x7F'), 5, '\x7F'); }, "",
       "ReadFile failed."},
      {"length of the whole file",
       [&] {
         std::string f = BuildChannelRecord(kJson);  // no bytes before the record
         // The trailer has 96 bytes before it and now claims 97, the smallest length that does not
         // fit.
         f = WithTrailerByte(f, 2, static_cast<char>(f.size() - kChannelTrailerSize + 1));
         return f;
       },
       "", "ReadFile failed."},
      {"shorter than a trailer", [] { return std::string(39, '\xF4'); }, "",
       "ReadFile read magic block failed."},
      {"plain file", [&] { return kBody + std::string(40, 'y'); }, "", "compare magic failed."},
      {"missing file", nullptr, "", "GetFileSizeEx failed."},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "setup.exe";
    // The cases share one path, so the file of the case before has to go; otherwise "missing
    // file", which writes nothing, would read an old one.
    std::filesystem::remove(path);
    if (c.file) WriteFile(path, c.file());
    const ChannelTextRead read = ReadChannelText(path);
    EXPECT_EQ(read.ok, c.error.empty()) << c.name;
    EXPECT_EQ(read.json, c.json) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
  }
}

TEST(ChannelRecordTest, PaddingCountsInDigestButNotInText) {
  // 7 bytes of JSON: one NUL of padding makes 48.
  const std::string json = R"({"a":1})";
  const std::string record = BuildChannelRecord(json);
  ASSERT_EQ(record.size(), 48u);
  // The digits begin at 7 + 1 + 6 = 14, after the JSON, its one NUL, the magic and the length. The
  // expected digest includes that NUL.
  EXPECT_EQ(record.substr(json.size() + 1 + 6, 32), Md5HexUpper(json + '\0'));
  TempDir dir;
  WriteFile(dir / "f", kBody + record);
  EXPECT_EQ(ReadChannelText(dir / "f").json, json);
}

TEST(ChannelRecordTest, ParseJson) {
  std::string error;
  auto full = ParseChannelJson(
      R"({"channel_id":10000,"app_id":"com.x.y","app_type":3,"build_id":1427,"display_name":"名字"})",
      error);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->channel_id, 10000u);
  EXPECT_EQ(full->app_id, "com.x.y");
  EXPECT_EQ(full->app_type, 3u);
  EXPECT_EQ(full->build_id, 1427u);
  EXPECT_EQ(full->display_name, "名字");

  // Keys that are absent are no error and leave the defaults in place.
  auto no_channel = ParseChannelJson(R"({"build_id":5})", error);
  ASSERT_TRUE(no_channel);
  EXPECT_EQ(no_channel->channel_id, 0u);
  EXPECT_EQ(no_channel->build_id, 5u);

  // A successful parse does not touch the error text, so it is emptied to be sure that the message
  // found belongs to the next call.
  error.clear();
  EXPECT_FALSE(ParseChannelJson(R"({"channel_id":"10000"})", error));
  EXPECT_NE(error.find("type_error"), std::string::npos) << error;
  error.clear();
  // The text breaks off after the colon, which fails in the parser and not in the type checks.
  EXPECT_FALSE(ParseChannelJson(R"({"channel_id":)", error));
  EXPECT_NE(error.find("parse_error"), std::string::npos) << error;
}

TEST(ChannelRecordTest, NumbersOutsideUnsigned32BitsAreRefused) {
  // The table covers three ways to be refused: numbers and booleans get the range message, null
  // gets the library's type error, and the last three texts are valid JSON but not objects.
  // 4294967296 is one above the limit, and 12.0 is refused although its value is whole.
  const char* const refused[] = {
      R"({"channel_id":-1})",         R"({"channel_id":4294967296})", R"({"channel_id":1e20})",
      R"({"channel_id":12.9})",       R"({"channel_id":12.0})",       R"({"channel_id":true})",
      R"({"channel_id":null})",       R"({"build_id":-5})",           R"({"app_type":1.5})",
      R"([{"channel_id":10000}])",    R"(10000)",                     R"("10000")",
  };
  for (const char* json : refused) {
    std::string error;
    EXPECT_FALSE(ParseChannelJson(json, error)) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
  std::string error;
  // The largest accepted value, one below the refused 4294967296.
  const auto top = ParseChannelJson(R"({"channel_id":4294967295,"build_id":0})", error);
  ASSERT_TRUE(top) << error;
  EXPECT_EQ(top->channel_id, 4294967295u);
}

TEST(ChannelRecordTest, FindRecordAtEnd) {
  const std::string stamped = Stamped(kJson);
  // The result is the record's own size: 200 bytes in all less the 64 of the body leave 136, which
  // is 96 + 40.
  EXPECT_EQ(FindChannelRecord(stamped), stamped.size() - kBody.size());
  // The body is 64 bytes, long enough to hold a trailer, so it is the magic that refuses it.
  EXPECT_FALSE(FindChannelRecord(kBody));
  std::string damaged = stamped;
  // The first byte of the JSON changes while the trailer stays valid, so the digest has to refuse
  // it.
  damaged[kBody.size()] ^= 1;
  EXPECT_FALSE(FindChannelRecord(damaged));
}

}  // namespace
}  // namespace velmora

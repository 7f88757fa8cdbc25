/*
 * Checks the tagged binary encoding from both sides: exact bytes from the writer, the reader's
 * treatment of good, absent and malformed fields, and whole packages encoded and decoded again. A
 * field starts with a head byte whose high half is the tag and whose low half is the type, so 0x16
 * is a short text (type 6) at tag 1. Many reader cases put a second field behind the one under
 * test, since reaching it proves that the first was skipped by exactly its own length. A reader
 * that has failed stays failed, so the table cases run on readers of their own.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/wire/packages.h"
#include "report/wire/tagged_reader.h"
#include "report/wire/tagged_writer.h"

namespace velmora::report::wire {
namespace {

using B = std::vector<uint8_t>;

// Position of `needle` in `hay`, or npos.
size_t Find(const B& hay, const B& needle) {
  // Adding on the left instead of subtracting on the right keeps the unsigned arithmetic from
  // wrapping when the needle is longer than the hay.
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) {
      return i;
    }
  }
  return std::string::npos;
}

TEST(TaggedWriter, EventParameterMapHasTheServiceLayout) {
  EventRecord record;
  record.params = {{"a", "b"}};
  TagWriter out;
  WriteFields(out, record);
  // 0x58 is tag 5 with type 8, a map. 0x00 0x01 is the count, an int8 of 1 at tag 0; then come the
  // key "a" as short text at tag 0 (0x06, length 1) and the value "b" at tag 1 (0x16, length 1).
  const B expected = {0x58, 0x00, 0x01, 0x06, 0x01, 0x61, 0x16, 0x01, 0x62};
  // Field 5 follows field 4 (an int 0 at tag 4 = 0x4C).
  EXPECT_NE(Find(out.bytes(), B{0x4C, 0x58, 0x00, 0x01, 0x06, 0x01, 0x61, 0x16, 0x01, 0x62}),
            std::string::npos);
  TagWriter just_map;
  just_map.TextMap(5, record.params);
  EXPECT_EQ(just_map.bytes(), expected);
}

TEST(TaggedWriter, IntegersUseTheSmallestType) {
  struct Case {
    int64_t value;
    B bytes;
  };
  // The ranges are signed, so 127 fits one byte but 128 needs two, and -128 still fits one. Zero
  // is a type of its own with no body at all. Bodies are big-endian: 70000 is 0x00011170.
  const Case cases[] = {
      {0, {0x0C}},
      {127, {0x00, 0x7F}},
      {-128, {0x00, 0x80}},
      {128, {0x01, 0x00, 0x80}},
      {-32768, {0x01, 0x80, 0x00}},
      {70000, {0x02, 0x00, 0x01, 0x11, 0x70}},
      {int64_t{1} << 32, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {-1, {0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    TagWriter out;
    out.Int(0, c.value);
    EXPECT_EQ(out.bytes(), c.bytes) << c.value;
    TagReader in(out.bytes());
    // Starts at a value that no case uses, so a read that reports success without storing anything
    // is noticed, even for zero.
    int64_t back = 99;
    EXPECT_TRUE(in.Int(0, 8, true, back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(TaggedWriter, HeadsAndTextLengths) {
  TagWriter out;
  out.Text(14, std::string(255, 'x'));
  out.Text(15, std::string(256, 'y'));
  const B& bytes = out.bytes();
  // The first text takes one head byte and one length byte. The second takes a two-byte head,
  // because its tag is 15, and a four-byte length, because 256 exceeds one byte.
  ASSERT_EQ(bytes.size(), 2u + 255u + 6u + 256u);
  EXPECT_EQ(bytes[0], 0xE6);  // tag 14 fits the head byte, short text
  EXPECT_EQ(bytes[1], 0xFF);
  // 0xF7 marks a long text whose tag is in the next byte, 0x0F; the remaining four bytes are the
  // length 256.
  EXPECT_EQ(B(bytes.begin() + 257, bytes.begin() + 263), (B{0xF7, 0x0F, 0x00, 0x00, 0x01, 0x00}));

  TagReader in(bytes);
  std::string a, b;
  EXPECT_TRUE(in.Text(14, true, a));
  EXPECT_TRUE(in.Text(15, true, b));
  EXPECT_EQ(a, std::string(255, 'x'));
  EXPECT_EQ(b, std::string(256, 'y'));
}

TEST(TaggedWriter, ByteStringAndNestedStructure) {
  TagWriter out;
  out.ByteString(6, B{});
  out.ByteString(1, B{0xAA, 0xBB});
  out.StructBegin(0);
  out.StructEnd();
  // A byte string has its own head, an inner int8 head and then its length as an integer field at
  // tag 0. The empty one is therefore 0x6D 0x00 0x0C, with zero in its bodiless form, and the
  // other has 0x00 0x02 before its two bytes. The structure is just a begin and an end head.
  EXPECT_EQ(out.bytes(), (B{0x6D, 0x00, 0x0C, 0x1D, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x0A, 0x0B}));
}

// A field of each type at tag 0 followed by the text "x" at tag 1: reading
// tag 1 must skip the first field exactly.
TEST(TaggedReader, SkipsEveryTypeToReachALaterField) {
  struct Case {
    const char* name;
    B field;
  };
  // Containers mix their contents on purpose: the map's value is an int16 and the list holds a
  // zero and a text, so skipping has to follow each inner head. The last case spells tag 0 in the
  // two-byte form, which the reader accepts although one byte would do.
  const Case cases[] = {
      {"int8", {0x00, 0x05}},
      {"int16", {0x01, 0x00, 0x05}},
      {"int32", {0x02, 0, 0, 0, 5}},
      {"int64", {0x03, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"float", {0x04, 1, 2, 3, 4}},
      {"double", {0x05, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"short text", {0x06, 0x02, 'h', 'i'}},
      {"long text", {0x07, 0, 0, 0, 2, 'h', 'i'}},
      {"map", {0x08, 0x00, 0x01, 0x06, 0x01, 'k', 0x11, 0, 7}},
      {"list", {0x09, 0x00, 0x02, 0x0C, 0x06, 0x01, 'z'}},
      {"structure with nesting", {0x0A, 0x0A, 0x16, 0x01, 'q', 0x0B, 0x0B}},
      {"zero", {0x0C}},
      {"byte string", {0x0D, 0x00, 0x00, 0x03, 1, 2, 3}},
      {"two-byte head", {0xF6, 0x00, 0x01, 'w'}},
  };
  for (const Case& c : cases) {
    B data = c.field;
    data.insert(data.end(), {0x16, 0x01, 'x'});
    TagReader in(data);
    std::string text;
    EXPECT_TRUE(in.Text(1, true, text)) << c.name;
    EXPECT_EQ(text, "x") << c.name;
    // Ending exactly at the end of the data shows that no byte was left over or taken twice.
    EXPECT_EQ(in.position(), data.size()) << c.name;
  }
}

TEST(TaggedReader, AbsentFields) {
  const B data = {0x26, 0x01, 'x', 0x0B};  // text at tag 2, then a structure end
  {
    TagReader in(data);
    int64_t value = 42;
    EXPECT_TRUE(in.Int(1, 4, false, value));  // larger tag follows: absent
    EXPECT_EQ(value, 42);                     // default kept
    std::string text;
    EXPECT_TRUE(in.Text(2, true, text));
    EXPECT_EQ(text, "x");
    // The structure end at offset 3 must stay unread, because the enclosing structure still needs
    // it.
    EXPECT_TRUE(in.Text(3, false, text));  // structure end: absent, not consumed
    EXPECT_EQ(in.position(), 3u);
    EXPECT_TRUE(in.ok());
  }
  {
    TagReader in(data);
    int64_t value = 0;
    EXPECT_FALSE(in.Int(1, 4, true, value));  // required and absent
    EXPECT_FALSE(in.ok());
    std::string text;
    // The text at tag 2 is there, but the earlier failure already decides the answer.
    EXPECT_FALSE(in.Text(2, true, text));  // errors are sticky
  }
  {
    TagReader in(B{});
    std::string text = "default";
    EXPECT_TRUE(in.Text(0, false, text));  // end of data: absent
    EXPECT_EQ(text, "default");
    EXPECT_FALSE(in.Text(0, true, text));
  }
}

TEST(TaggedReader, IntegerFieldsAcceptOnlyTypesUpToTheirWidth) {
  struct Case {
    B data;
    int width;
    bool ok;
  };
  // The width is an upper limit and not an exact size: an int8 passes for any width, while an
  // int16 is refused where one byte is allowed. Zero has no body and fits every width. Text and
  // the types 14 and 15 are refused even at width 8.
  const Case cases[] = {
      {{0x0C}, 1, true},          {{0x00, 1}, 1, true},       {{0x01, 0, 1}, 1, false},
      {{0x01, 0, 1}, 2, true},    {{0x02, 0, 0, 0, 1}, 2, false},
      {{0x02, 0, 0, 0, 1}, 4, true}, {{0x03, 0, 0, 0, 0, 0, 0, 0, 1}, 4, false},
      {{0x06, 0x00}, 8, false},   {{0x0E}, 8, false},         {{0x0F}, 8, false},
  };
  for (const Case& c : cases) {
    TagReader in(c.data);
    int64_t value = 0;
    EXPECT_EQ(in.Int(0, c.width, true, value), c.ok) << int(c.data[0]) << " width " << c.width;
  }
}

TEST(TaggedReader, RejectsBadCountsLengthsAndTypes) {
  struct Case {
    const char* name;
    B data;
  };
  // 0xFF read as an int8 is -1, which gives the negative counts and lengths. The map count of
  // 0x7FFFFFFF is a valid positive number, so that case has to fail on the missing entries
  // instead.
  const Case cases[] = {
      {"negative map count", {0x08, 0x00, 0xFF}},
      {"negative list count", {0x09, 0x00, 0xFF}},
      {"negative byte string length", {0x0D, 0x00, 0x00, 0xFF}},
      {"byte string inner head not int8", {0x0D, 0x01, 0x00, 0x01, 0xAA}},
      {"long text over the limit", {0x07, 0x06, 0x40, 0x00, 0x01}},
      {"long text longer than the data", {0x07, 0x00, 0x00, 0x01, 0x00, 'a'}},
      {"map count beyond the data", {0x08, 0x02, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"type 14", {0x0E}},
      {"type 15", {0x0F}},
      {"unterminated structure", {0x0A, 0x16, 0x01, 'q'}},
  };
  for (const Case& c : cases) {
    // Read as the field itself where the type fits, and also by skipping it.
    B data = c.data;
    data.insert(data.end(), {0x16, 0x01, 'x'});
    TagReader skipping(data);
    std::string text;
    // Tag 1 is optional here and a good text stands behind the bad field, so false can only come
    // from skipping that field.
    EXPECT_FALSE(skipping.Text(1, false, text)) << c.name;
    TagReader direct(c.data);
    TextPairs map;
    std::vector<uint8_t> bytes;
    int64_t count = 0;
    // Each attempt needs a new reader, because after one failure a shared reader would refuse the
    // rest whatever the data held.
    const bool read = direct.TextMap(0, true, map) || TagReader(c.data).ListBegin(0, true, count) ||
                      TagReader(c.data).ByteString(0, true, bytes) ||
                      TagReader(c.data).Text(0, true, text);
    EXPECT_FALSE(read) << c.name;
  }
}

TEST(TaggedReader, TruncatedInputFails) {
  // In order: a two-byte head without its tag, half an int16, three bytes of an int64, and a text
  // that claims five characters but has one.
  for (const B& data : {B{0xF6}, B{0x01, 0x00}, B{0x03, 1, 2, 3}, B{0x06, 0x05, 'a'}}) {
    TagReader in(data);
    std::string text;
    EXPECT_FALSE(in.Text(1, false, text)) << int(data[0]);
  }
}

TEST(TaggedReader, DeepNestingFailsInsteadOfExhaustingTheStack) {
  B data(100000, 0x0A);  // structure begins without end
  TagReader in(data);
  std::string text;
  EXPECT_FALSE(in.Text(1, false, text));
  B lists;
  // Each triple is a list with one element, and that element is the next list, so this nests
  // through the list branch of the skipping code.
  for (int i = 0; i < 50000; ++i) lists.insert(lists.end(), {0x09, 0x00, 0x01});
  TagReader in2(lists);
  EXPECT_FALSE(in2.Text(1, false, text));
}

// Sets only what the round trip must carry over; the version, SDK version, platform, flag and kind
// keep the defaults that the test below expects.
RequestPackage SampleRequest() {
  RequestPackage request;
  request.app_key = "VLMRINSTALL00001";
  EventRecord record;
  record.event_code = "dt_error";
  record.params = {{"A3", "0123456789abcdef0123456789abcdef"}, {"card_id", "install_start_card"}};
  record.time_ms = 1'700'000'000'000;
  request.events.push_back(record);
  return request;
}

TEST(Packages, RequestPackageRoundTrips) {
  const RequestPackage sent = SampleRequest();
  const B bytes = EncodeRequestPackage(sent);
  // Top level: no structure heads around the package; the record inside the
  // list is a nested structure.
  EXPECT_EQ(bytes.front(), 0x00);  // version 2 as int8 at tag 0
  EXPECT_EQ(bytes[1], 0x02);
  // 0x49 is a list at tag 4, 0x00 0x01 its count of one, and 0x0A the structure head of the first
  // record.
  EXPECT_NE(Find(bytes, B{0x49, 0x00, 0x01, 0x0A}), std::string::npos);
  const auto got = DecodeRequestPackage(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->version, 2);
  EXPECT_EQ(got->app_key, sent.app_key);
  EXPECT_EQ(got->sdk_version, "1.1.2.1");
  EXPECT_EQ(got->platform, "win");
  ASSERT_EQ(got->events.size(), 1u);
  EXPECT_EQ(got->events[0].event_code, "dt_error");
  EXPECT_EQ(got->events[0].params, sent.events[0].params);
  EXPECT_EQ(got->events[0].time_ms, sent.events[0].time_ms);
  EXPECT_TRUE(got->events[0].flag);
  EXPECT_EQ(got->events[0].kind, 1);
}

TEST(Packages, EveryTruncationOfARequiredPackageFails) {
  SocketRequestPackage outer;
  outer.header = {{"kel_key", std::string(172, 'k')}, {"cmd", "request_v2"}};
  outer.body = B(64, 0x5A);
  const B bytes = EncodeSocketRequest(outer);
  ASSERT_TRUE(DecodeSocketRequest(bytes));
  // Goes from the empty prefix to one byte short of the whole, so a cut inside a head, a length or
  // a body is covered.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(DecodeSocketRequest(std::span(bytes).first(n))) << n;
  }
}

TEST(Packages, AnswerLayersRoundTrip) {
  ResponsePackage response;
  response.result = -1;
  response.message = "rejected";
  const auto back = DecodeAnswerData(EncodeAnswerData(response));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->result, -1);

  PacketEnvelope envelope;
  envelope.data = EncodeAnswerData(response);
  const B envelope_bytes = EncodePacketEnvelope(envelope);
  // The envelope opens with a big-endian length of four bytes that counts itself, hence the
  // comparison with the full size.
  const uint32_t length = uint32_t(envelope_bytes[0]) << 24 | uint32_t(envelope_bytes[1]) << 16 |
                          uint32_t(envelope_bytes[2]) << 8 | envelope_bytes[3];
  EXPECT_EQ(length, envelope_bytes.size());
  const auto envelope_back = DecodePacketEnvelope(envelope_bytes);
  ASSERT_TRUE(envelope_back);
  EXPECT_EQ(envelope_back->data, envelope.data);

  // A data map without "detail", or a detail that lacks a required field.
  TagWriter other;
  // The value is a small structure: begin, a zero at tag 0, end. Here it is well formed but stored
  // under the wrong name; below it has the right name but holds nothing beyond tag 0.
  other.BytesMap(0, BytePairs{{"other", B{0x0A, 0x0C, 0x0B}}});
  EXPECT_FALSE(DecodeAnswerData(other.bytes()));
  TagWriter partial;
  partial.BytesMap(0, BytePairs{{"detail", B{0x0A, 0x0C, 0x0B}}});
  EXPECT_FALSE(DecodeAnswerData(partial.bytes()));
}

}  // namespace
}  // namespace velmora::report::wire

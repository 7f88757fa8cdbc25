/*
 * Checks the sealing path stage by stage and then as a whole: padding, AES-CBC, gzip, the combined
 * seal and open, and the frame and Base64 forms. Fixed byte sequences pin the formats, while cut
 * or malformed inputs must give an empty result. The tests share only the key and the text helper,
 * so they can run in any order.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/wire/aes_cbc.h"
#include "report/wire/frame.h"
#include "report/wire/gzip.h"
#include "report/wire/rsa_keys.h"
#include "report/wire/sealed_body.h"

namespace velmora::report::wire {
namespace {

using B = std::vector<uint8_t>;
// The array also holds a terminating zero, but the conversion to string_view stops before it, so
// the cipher gets exactly 16 bytes.
constexpr char kKey[] = "0123456789ABCDEF";

B Text(const std::string& s) { return B(s.begin(), s.end()); }

TEST(Padding, AlwaysAddsOneToSixteenBytesOfTheirCount) {
  // A size that is already whole still gains a full block: 16 grows to 32, while 17 needs only 15
  // to get there.
  for (const auto& [size, added] : std::vector<std::pair<size_t, size_t>>{
           {0, 16}, {1, 15}, {15, 1}, {16, 16}, {17, 15}, {32, 16}}) {
    B data(size, 0xEE);
    PadToBlock(data);
    ASSERT_EQ(data.size(), size + added) << size;
    for (size_t i = size; i < data.size(); ++i) EXPECT_EQ(data[i], added) << size;
  }
}

// CBC with the key as IV and no padding of the cipher's own: the bytes that
// `openssl enc -aes-128-cbc -nopad` gives with the same key as key and IV, so
// every platform's cipher must match them byte for byte.
TEST(AesCbc, ChainsBlocksWithTheKeyAsIvAndAddsNoPadding) {
  const B plain = Text("sixteen byte blk" "and another one!");
  const B expected = {0x5b, 0xf9, 0x7d, 0x5c, 0x35, 0x19, 0xdd, 0x80, 0xc8, 0xa5, 0xb8,
                      0x99, 0x98, 0xb8, 0xbb, 0xf1, 0x8b, 0x3f, 0x97, 0x4e, 0x82, 0x52,
                      0xac, 0xec, 0x9f, 0x1b, 0x94, 0xf6, 0xe3, 0xf4, 0x2d, 0x68};
  EXPECT_EQ(AesCbcEncrypt(kKey, plain), expected);
  EXPECT_EQ(AesCbcDecrypt(kKey, expected), plain);
  // One changed block of cipher text spoils its own block and the next.
  B tampered = expected;
  // CBC decryption XORs block two with cipher block one, so this flip garbles the first block and
  // changes a single bit of the second.
  tampered[0] ^= 1;
  const auto opened = AesCbcDecrypt(kKey, tampered);
  ASSERT_TRUE(opened);
  EXPECT_NE(B(opened->begin(), opened->begin() + 16), B(plain.begin(), plain.begin() + 16));
  EXPECT_NE(B(opened->begin() + 16, opened->end()), B(plain.begin() + 16, plain.end()));
}

TEST(AesCbc, RefusesBadKeysAndPartialBlocks) {
  EXPECT_FALSE(AesCbcEncrypt("short", B(16)));
  EXPECT_FALSE(AesCbcEncrypt("", B(16)));
  EXPECT_FALSE(AesCbcEncrypt(kKey, B(15)));
  EXPECT_FALSE(AesCbcDecrypt(kKey, B(17)));
}

TEST(Gzip, CompressesAsGzipAndIgnoresTrailingBytes) {
  const B plain = Text(std::string(1000, 'v') + "velmora");
  auto packed = GzipCompress(plain);
  ASSERT_TRUE(packed);
  // A gzip stream has a 10-byte fixed header and an 8-byte trailer, hence at least 18 bytes.
  ASSERT_GE(packed->size(), 18u);
  EXPECT_EQ((B(packed->begin(), packed->begin() + 3)), (B{0x1F, 0x8B, 0x08}));
  EXPECT_EQ(GzipDecompress(*packed), plain);

  B padded = *packed;
  padded.insert(padded.end(), 7, 7);
  EXPECT_EQ(GzipDecompress(padded), plain);

  // The last four bytes are the length half of the gzip trailer, so all the compressed data is
  // still there and only the trailer is incomplete.
  EXPECT_FALSE(GzipDecompress(B(packed->begin(), packed->end() - 4)));  // cut short
  B damaged = *packed;
  damaged[12] ^= 0xFF;
  EXPECT_FALSE(GzipDecompress(damaged));
  EXPECT_FALSE(GzipDecompress(B{}));
  // The plain text is 1007 bytes long, well over a cap of 100.
  EXPECT_FALSE(GzipDecompress(*packed, 100));  // inflates past the cap
}

TEST(SealedBody, ThirtyTwoCompressedBytesArePaddedToFortyEight) {
  // Find a body whose gzip form is exactly 32 bytes.
  B plain;
  // The text grows by one letter a round; the assertion after the loop catches a compressor that
  // never lands on 32.
  for (char c = 'a'; c <= 'z'; ++c) {
    plain.push_back(static_cast<uint8_t>(c));
    if (GzipCompress(plain)->size() == 32) break;
  }
  ASSERT_EQ(GzipCompress(plain)->size(), 32u);
  const auto sealed = SealBody(kKey, plain);
  ASSERT_TRUE(sealed);
  // 32 is a multiple of 16, so a whole block of padding follows: 32 + 16 = 48.
  EXPECT_EQ(sealed->size(), 48u);
  const auto decrypted = AesCbcDecrypt(kKey, *sealed);
  ASSERT_TRUE(decrypted);
  EXPECT_EQ(B(decrypted->begin() + 32, decrypted->end()), B(16, 16));
  EXPECT_EQ(OpenBody(kKey, *sealed), plain);
}

TEST(SealedBody, OpenFailsForWrongLengthsAndKeys) {
  const auto sealed = SealBody(kKey, Text("payload"));
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(OpenBody(kKey, B{}));
  EXPECT_FALSE(OpenBody(kKey, B(sealed->begin(), sealed->end() - 1)));
  // A wrong key of the right length still decrypts to whole blocks; it is the gzip step that
  // refuses the result.
  EXPECT_FALSE(OpenBody("FEDCBA9876543210", *sealed));
}

TEST(Frame, LengthPrefixAndLineEnd) {
  const auto frame = WrapFrame(B{1, 2, 3});
  ASSERT_TRUE(frame);
  // The big-endian length counts the whole frame: 2 for itself, 3 of content and 2 for the line
  // end make 7.
  EXPECT_EQ(*frame, (B{0x00, 0x07, 1, 2, 3, 0x0D, 0x0A}));
  EXPECT_EQ(B(FrameContent(*frame)->begin(), FrameContent(*frame)->end()), (B{1, 2, 3}));
  ASSERT_TRUE(CheckedFrameContent(*frame));

  EXPECT_TRUE(WrapFrame(B(kMaxFramedPackage)));
  // The four bytes of framing bring the largest package, 65531 bytes, to the highest value that
  // two length bytes can hold.
  EXPECT_EQ(WrapFrame(B(kMaxFramedPackage))->size(), 0xFFFFu);
  EXPECT_FALSE(WrapFrame(B(kMaxFramedPackage + 1)));  // the length field would wrap

  EXPECT_FALSE(FrameContent(B{0, 3, 0x0D}));
  EXPECT_FALSE(CheckedFrameContent(B{0x00, 0x08, 1, 2, 3, 0x0D, 0x0A}));  // wrong length
  EXPECT_FALSE(CheckedFrameContent(B{0x00, 0x07, 1, 2, 3, 0x0A, 0x0D}));  // wrong ending
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(Base64Encode(Text("f")), "Zg==");
  EXPECT_EQ(Base64Encode(Text("fo")), "Zm8=");
  EXPECT_EQ(Base64Encode(Text("foob")), "Zm9vYg==");
  // 128 bytes make 43 groups of three, the last one padded, and 43 * 4 = 172, the length that a
  // wrapped session key must have.
  EXPECT_EQ(Base64Encode(B(128, 0xFB)).size(), 172u);
  EXPECT_EQ(Base64Decode("Zm9vYg=="), Text("foob"));
  EXPECT_EQ(Base64Decode("Zm9vYmFy"), Text("foobar"));
  EXPECT_FALSE(Base64Decode("Zm9"));
  EXPECT_FALSE(Base64Decode("Zm9*"));
  EXPECT_FALSE(Base64Decode(""));
}

}  // namespace
}  // namespace velmora::report::wire

/*
 * Checks file and stream hashing, the digest classes and the installer's MD5 helpers. Short inputs
 * are compared with fixed hex text, and large ones, which need several reads, with a digest
 * computed from the same bytes in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "ravud/hash/file_md5.h"
#include "ravud/hash/hash_file.h"
#include "support/temp_dir.h"

namespace ravud {
namespace {

using velmora::testing::TempDir;
using velmora::testing::WriteFile;

struct Vector {
  int32_t type;
  std::string input;
  std::string expected;
};

// Published test vectors of each algorithm.
const Vector kVectors[] = {
    {MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {CRC32, "123456789", "cbf43926"},
    {CRC32, "", "00000000"},
    {SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

TEST(HashFile, KnownVectorsInLowerCase) {
  TempDir dir;
  for (const auto& v : kVectors) {
    WriteFile(dir / "in", v.input);
    std::string out;
    // Null options mean there is no stop event to watch.
    EXPECT_EQ(hashFile((dir / "in").string(), nullptr, v.type, out), SUCCESSED);
    EXPECT_EQ(out, v.expected) << "type " << v.type << " input '" << v.input << "'";
  }
}

TEST(HashFile, InputLongerThanOneStep) {
  // 1 MiB + 1 of 'a' crosses many 1 KiB steps and the stdio buffer.
  TempDir dir;
  // The one byte past 1 MiB leaves a short last step, so a lost tail would change the digest.
  const std::string big(1048577, 'a');
  WriteFile(dir / "big", big);
  std::string from_file;
  ASSERT_EQ(hashFile((dir / "big").string(), nullptr, SHA256, from_file), SUCCESSED);
  Sha256Digest direct;
  direct.update(big.data(), big.size());
  // hex() reads what final() stored, so final() has to come first.
  direct.final();
  std::string expected;
  direct.hex(expected);
  EXPECT_EQ(from_file, expected);
}

TEST(HashFile, Failures) {
  TempDir dir;
  WriteFile(dir / "in", "abc");
  std::string out;
  EXPECT_EQ(hashFile((dir / "missing").string(), nullptr, MD5, out), CALCULATE_HASH_FAILED);
  // The file exists, so this failure comes from the type alone; the line above covers a missing
  // file and the line below a null stream.
  EXPECT_EQ(hashFile((dir / "in").string(), nullptr, 4, out), CALCULATE_HASH_FAILED);
  EXPECT_EQ(hashStream(nullptr, nullptr, MD5, out), CALCULATE_HASH_FAILED);
}

TEST(HashFile, StopEventCancels) {
  TempDir dir;
  WriteFile(dir / "in", std::string(4096, 'x'));
  Options options;  // its stop event starts signalled, as when idle
  std::string out;
  EXPECT_EQ(hashFile((dir / "in").string(), &options, MD5, out), CANCELED);
  // The options' own stop event has to be cleared first, or it would cancel the next calls
  // whatever the external event says. After that, the external event alone decides between success
  // and CANCELED.
  options.stop_event->unset();
  Event external;
  options.user_stop_event = &external;
  EXPECT_EQ(hashFile((dir / "in").string(), &options, MD5, out), SUCCESSED);
  external.set();
  EXPECT_EQ(hashFile((dir / "in").string(), &options, MD5, out), CANCELED);
}

TEST(HashStream, RewindsFirst) {
  TempDir dir;
  WriteFile(dir / "in", "abc");
  FILE* f = std::fopen((dir / "in").string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Moves the position past the "a"; without a rewind the digest would be that of "bc".
  std::fgetc(f);
  std::string out;
  EXPECT_EQ(hashStream(f, nullptr, MD5, out), SUCCESSED);
  EXPECT_EQ(out, "900150983cd24fb0d6963f7d28e17f72");
  std::fclose(f);
}

TEST(CSHA1, ResetUpdateFinalHex) {
  CSHA1 sha;
  sha.update("ab", 2);
  sha.reset();  // drops "ab"
  sha.update("a", 1);
  // Splitting "abc" over two updates must give the same digest as one call.
  sha.update("bc", 2);
  sha.final();
  std::string out;
  sha.hex(out);
  EXPECT_EQ(out, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(InstallerMd5, UpperCaseAndNullForMissingFile) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "abc", "abc");
  // An empty file still has a real MD5, which keeps it distinct from a missing one.
  EXPECT_EQ(velmora::GetFileMd5(dir / "empty"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(velmora::GetFileMd5(dir / "abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Failure is reported as the text "null", not as an empty string, so callers have to compare
  // against that word.
  EXPECT_EQ(velmora::GetFileMd5(dir / "missing"), "null");
  EXPECT_EQ(velmora::GetBufferMd5("abc", 3), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(velmora::GetBufferMd5("", 0), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(InstallerMd5, LargeFileMatchesStreamingDigest) {
  // Crosses the 1 MiB read block.
  TempDir dir;
  // Three full blocks and a tail of 17 bytes.
  std::string data(3 * 1048576 + 17, '\0');
  // 31 is odd, so the bytes pass through all 256 values before repeating (7, 38, 69 and so on).
  // Zero bytes are among them, so code that treated the data as C strings would fail here.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  WriteFile(dir / "big", data);
  EXPECT_EQ(velmora::GetFileMd5(dir / "big"), velmora::GetBufferMd5(data.data(), data.size()));
}

}  // namespace
}  // namespace ravud

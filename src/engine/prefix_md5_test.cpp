/*
 * Checks that an MD5 built up while a file is still being written equals the one GetFileMd5 gives
 * for the finished archive. The table test plays the downloader: it writes the temporary file,
 * sends reports through Advance, renames the file and calls Finish. The worker runs at its own
 * pace meanwhile, so the result must hold however many bytes it had hashed by then.
 */
#include "engine/prefix_md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ravud/hash/file_md5.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// The seed shifts every byte by the same amount, so seeds 1 and 2 differ at every position and one
// stale chunk changes the digest. The i / 251 term keeps the data from repeating every 256 bytes.
std::string Bytes(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xff);
  return data;
}

TEST(PrefixMd5, GivesTheArchivesMd5WhateverThePlansDid) {
  // Three full 1 MiB chunks and a short fourth, so a partial last read is covered too.
  constexpr size_t kSize = 3 * 1048576 + 12345;
  const std::string final_bytes = Bytes(kSize, 1);
  const std::string other_bytes = Bytes(kSize, 2);
  struct Report {
    int64_t plan;
    int64_t bytes;  // -1: about to move; -2: the file now holds the final bytes
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
  } cases[] = {
      {"prefix grows, then the file moves", {{1, 0}, {-2, 0}, {1, 1048576}, {1, 2500000}, {1, -1}}},
      {"nothing reported final", {{1, 0}, {-2, 0}, {1, -1}}},
      {"all of it final", {{1, 0}, {-2, 0}, {1, static_cast<int64_t>(kSize)}, {1, -1}}},
      // A restart writes other bytes first; what was hashed of them goes.
      {"a new plan starts again", {{1, 0}, {1, 2000000}, {2, 0}, {-2, 0}, {2, 1048576}, {2, -1}}},
      {"never told anything", {{-2, 0}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path temporary = dir / "a.7z.ravud";
    const fs::path archive = dir / "a.7z";
    WriteFile(temporary, other_bytes);
    PrefixMd5 hashing(temporary);
    for (const Report& r : c.reports) {
      if (r.plan == -2) {
        // No read can overlap this write: the last report before it was 0 bytes for the current
        // plan, or there was none, so the worker has nothing to hash.
        WriteFile(temporary, final_bytes);
      } else {
        hashing.Advance(r.plan, r.bytes);
      }
    }
    fs::rename(temporary, archive);
    EXPECT_EQ(hashing.Finish(archive), GetFileMd5(archive)) << c.name;
  }
}

TEST(PrefixMd5, UnreadableTemporaryFileFallsBackToTheWholeArchive) {
  TempDir dir;
  const fs::path archive = dir / "a.7z";
  WriteFile(archive, Bytes(100000, 3));
  PrefixMd5 hashing(dir / "missing.ravud");
  hashing.Advance(1, 0);
  // Either order of threads is fine: the worker fails to open the file and Finish hashes the whole
  // archive, or the -1 comes first and Finish starts at offset 0.
  hashing.Advance(1, 50000);
  hashing.Advance(1, -1);
  EXPECT_EQ(hashing.Finish(archive), GetFileMd5(archive));
  // No archive at all: the same "null" as the whole-file helper.
  PrefixMd5 none(dir / "none.ravud");
  EXPECT_EQ(none.Finish(dir / "none.7z"), "null");
}

}  // namespace
}  // namespace velmora::engine

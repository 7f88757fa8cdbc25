/*
 * Runs StaysInside over a table of paths, with no archive needed.
 */
#include <gtest/gtest.h>

#include "engine/archive/archive_extract.h"

namespace velmora::engine {
namespace {

TEST(ArchiveExtract, LexicalCheck) {
  // "a/.." counts as inside: it ends at depth 0, the folder itself.
  const struct {
    const char* path;
    bool inside;
  } cases[] = {{"a/b", true},  {"a/../b", true}, {"./a", true},    {"a/..", true},
               {"..", false},  {"a/../../b", false}, {"/a", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(StaysInside(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace velmora::engine

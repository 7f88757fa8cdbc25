/*
 * Round-trips maps, with empty, long and non-UTF-8 texts among them, and checks the packed size.
 */
#include "report/flat_params.h"

#include <gtest/gtest.h>

namespace velmora::report {
namespace {

TEST(FlatParams, GivesBackTheSameMap) {
  // The explicit 3 keeps the NUL and the b; without it the string would end after "a".
  const std::string nul_inside("a\0b", 3);
  const std::vector<ParamMap> cases = {
      {},
      {{"", ""}},
      {{"a", "b"}},
      {{"A3", std::string(32, 'f')}, {"empty", ""}, {"long", std::string(70000, 'L')},
       {nul_inside, nul_inside}, {"utf8", "\xE5\xAE\x89\xE8\xA3\x85"}, {"\xFF", "\x80\x00\x01"}},
  };
  for (const ParamMap& map : cases) {
    const FlatParams flat(map);
    EXPECT_EQ(flat.ToMap(), map);
    size_t content = 0;
    for (const auto& [key, value] : map) content += key.size() + value.size();
    // Two length prefixes per entry; the empty map takes no bytes.
    EXPECT_EQ(flat.bytes(), content + 8 * map.size());
  }
}

}  // namespace
}  // namespace velmora::report

/*
 * Feeds hand-built JSON to the manifest parser and compares the request body with its exact text.
 * Component and Answer paste their arguments into a JSON template as raw text, so a test can put a
 * wrong type, an escape sequence or an empty list exactly where it wants. Refusals are checked
 * through the return value, and in some tests through the reason left in `why`.
 */
#include "engine/manifest.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(ManifestRequestBody, IsCompactWithKeysInByteOrder) {
  // The whole string is compared, so a changed key order or an added space fails too.
  EXPECT_EQ(BuildManifestRequestBody(0, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", 10000),
            R"({"client_type":0,"guid":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","scene":2,)"
            R"("supply_channel":10000})");
}

// `size` goes in without quotes, so "\"10\"" becomes a JSON string and "1e30" a float. `name` goes
// between quotes unescaped, so the caller must write it already escaped for JSON.
std::string Component(const std::string& name, const std::string& size) {
  return R"({"type":1,"name":")" + name + R"(","url":"http://h/a.7z","size":)" + size +
         R"(,"md5":"ABC","version":"1.0"})";
}

std::string Answer(const std::string& components, const std::string& code = "0") {
  return R"({"code":)" + code + R"(,"data":{"version":"1.2.3","components":[)" + components +
         "]}}";
}

TEST(ManifestAnswer, KeepsOrderSumsSizesAndTruncatesFractions) {
  ManifestAnswer answer;
  std::string why;
  ASSERT_TRUE(ParseManifestAnswer(
      Answer(Component("c", "30") + "," + Component("a", "10") + "," + Component("b", "20")),
      answer, why))
      << why;
  EXPECT_EQ(answer.version, "1.2.3");
  ASSERT_EQ(answer.components.size(), 3u);
  EXPECT_EQ(answer.components[0].name, "c");
  EXPECT_EQ(answer.components[1].name, "a");
  EXPECT_EQ(answer.components[2].name, "b");
  EXPECT_EQ(answer.total_bytes, 60u);

  // The same `answer` is parsed into again: success replaces it whole, so index 0 is now "a" and
  // nothing of the three earlier components remains. The size 1.9 is read as a float and cut to 1.
  ASSERT_TRUE(ParseManifestAnswer(Answer(Component("a", "1.9")), answer, why)) << why;
  EXPECT_EQ(answer.components[0].size, 1u);
  EXPECT_EQ(answer.components[0].type, 1);
  EXPECT_EQ(answer.components[0].url, "http://h/a.7z");
  EXPECT_EQ(answer.components[0].md5, "ABC");
  EXPECT_EQ(answer.components[0].version, "1.0");
}

TEST(ManifestAnswer, RefusesEveryMalformedAnswer) {
  const std::string good = Component("a", "10");
  // The last case needs both components: 18446744073709551615 is 2^64 - 1 and still fits on its
  // own, and only adding the second size of 1 overflows the total.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"code 1 with components", Answer(good, "1")},
      {"code missing", R"({"data":{"version":"1","components":[)" + good + "]}}"},
      {"code as text", Answer(good, "\"0\"")},
      {"no components", Answer("")},
      {"components not an array", R"({"code":0,"data":{"version":"1","components":{}}})"},
      {"data missing", R"({"code":0})"},
      {"version missing", R"({"code":0,"data":{"components":[)" + good + "]}}"},
      {"size as text", Answer(Component("a", "\"10\""))},
      {"negative size", Answer(Component("a", "-1"))},
      {"huge size", Answer(Component("a", "1e30"))},
      {"md5 missing", Answer(R"({"type":1,"name":"a","url":"u","size":1,"version":"1"})")},
      {"type as text", Answer(R"({"type":"1","name":"a","url":"u","size":1,"md5":"m","version":"1"})")},
      {"component not an object", Answer("42")},
      {"not JSON", R"({"code":0,"data":{"version":"1","comp)"},
      {"HTML page", "<html><body>500 Internal Server Error</body></html>"},
      {"array", "[]"},
      {"sizes overflow", Answer(Component("a", "18446744073709551615") + "," + Component("b", "1"))},
  };
  // `answer` and `why` are new in each round, so a non-empty `why` was set by this case and not
  // left over from the one before.
  for (const auto& c : cases) {
    ManifestAnswer answer;
    std::string why;
    EXPECT_FALSE(ParseManifestAnswer(c.body, answer, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(ManifestAnswer, RefusesNamesThatWindowsRefuses) {
  // Backslashes are escaped twice, for C++ and for JSON: "..\\\\x" reaches the parser as the name
  // ..\x, and "tab\\tname" holds a real tab. With one level less, some bodies would not be valid
  // JSON and would be refused without the name check running.
  const std::string refused[] = {
      "", ".", "..", "a/b", "..\\\\x", "C:evil", "/abs", "a<b", "a>b", "a\\\"b", "a|b", "a?", "a*",
      "tab\\tname", "bell\\u0007", "del\\u007f", "trailing.", "trailing ", "CON", "con", "Nul.7z",
      "aux.tar.gz", "PRN ", "prn .txt", "COM1", "com9.x", "LPT5", "lpt1.7z", "COM¹", "com².7z", "COM³",
      "LPT¹", "lpt²", "LPT³.x", "CONIN$", "conout$", "CONOUT$.log",
  };
  for (const std::string& name : refused) {
    ManifestAnswer answer;
    std::string why;
    EXPECT_FALSE(ParseManifestAnswer(Answer(Component(name, "1")), answer, why)) << name;
  }
  ManifestAnswer answer;
  std::string why;
  // A NUL inside the JSON string.
  EXPECT_FALSE(ParseManifestAnswer(Answer(Component("a\\u0000b", "1")), answer, why));
  // Dots inside a name, and names that only start like a device, are fine.
  for (const std::string name : {"Velmora.Store..v2", "COM10", "LPT0", "console", "nul_x", "Auxiliary.7z", "组件", "COM⁴",
                                "CONIN", "conin$x"}) {
    // "COM10" passes because only a single digit 1 to 9 counts after the prefix, and "LPT0"
    // because 0 is outside that range.
    EXPECT_TRUE(ParseManifestAnswer(Answer(Component(name, "1")), answer, why)) << name << ": " << why;
  }
}

// A name too long for a file name of its own is a bad answer, like any other
// bad name, and not something the download would only trip over.
TEST(ManifestAnswer, RefusesNamesTooLongForAFileName) {
  // The limit itself is accepted and one byte more is not; 66 three-byte characters make 198 bytes
  // and pass.
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {std::string(kMaxComponentNameBytes, 'a'), true},
      {std::string(kMaxComponentNameBytes + 1, 'a'), false},
      {std::string(255, 'a'), false},
      {std::string(300, 'a'), false},
      // Counted in bytes: 67 three-byte characters are 201 bytes.
      {[] { std::string s; for (int i = 0; i < 66; ++i) s += "组"; return s; }(), true},
      {[] { std::string s; for (int i = 0; i < 67; ++i) s += "组"; return s; }(), false},
  };
  for (const auto& c : cases) {
    ManifestAnswer answer;
    std::string why;
    EXPECT_EQ(ParseManifestAnswer(Answer(Component(c.name, "1")), answer, why), c.accepted)
        << c.name.size() << " bytes: " << why;
  }
}

TEST(ManifestAnswer, RefusesNamesThatRepeatInAnyLetterCase) {
  ManifestAnswer answer;
  std::string why;
  // "other" stands between the two, so the repeat must be found among all earlier names, not just
  // the neighbour.
  for (const auto& [first, second] : {std::pair{"Dup", "Dup"}, {"Dup", "dUP"}, {"Ä", "ä"}}) {
    EXPECT_FALSE(ParseManifestAnswer(
        Answer(Component(first, "1") + "," + Component("other", "2") + "," + Component(second, "3")),
        answer, why))
        << first << " " << second;
    // Checks that the repeat was the reason, since another refusal would also return false.
    EXPECT_NE(why.find("twice"), std::string::npos) << why;
  }
  EXPECT_TRUE(ParseManifestAnswer(Answer(Component("Dup", "1") + "," + Component("Dup2", "1")), answer, why))
      << why;
}

}  // namespace
}  // namespace velmora::engine

#include "report/wire/gzip.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora::report::wire {
namespace {

using B = std::vector<uint8_t>;

B Text(const std::string& s) { return B(s.begin(), s.end()); }

// Each thread keeps one deflate state and resets it between bodies: a body
// must come out byte for byte as from a new state, whatever was compressed
// before it on that thread or on others.
TEST(Gzip, ReusedStateGivesTheSameBytesOnEveryThread) {
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += "event " + std::to_string(i * 7919 % 1000) + ";";
  const std::vector<B> bodies = {Text("a=b"), Text(long_text), B{}, Text(std::string(40000, 'x')),
                                 Text("a=b")};
  std::vector<B> first;
  for (const B& body : bodies) first.push_back(GzipCompress(body).value());
  EXPECT_EQ(first.front(), first.back());

  std::vector<std::vector<B>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& out : per_thread)
    threads.emplace_back([&bodies, &out] {
      for (int round = 0; round < 3; ++round)
        for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) out.push_back(GzipCompress(*it).value());
    });
  for (auto& t : threads) t.join();
  for (const auto& out : per_thread) {
    ASSERT_EQ(out.size(), 3 * bodies.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], first[bodies.size() - 1 - i % bodies.size()]);
  }
  for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(GzipDecompress(first[i]).value(), bodies[i]);
}

}  // namespace
}  // namespace velmora::report::wire

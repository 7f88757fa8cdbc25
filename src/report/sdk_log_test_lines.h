#pragma once
// What the SDK log tests write and read: a log entry with fixed source
// fields, and a log file's text cut into its CR LF lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report/sdk_log.h"

namespace velmora::report::kelvo::testing {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

inline LogEntry Entry(std::string message, int32_t level = kInfo) {
  LogEntry e;
  e.level = level;
  e.source_file = "C:\\src\\report\\kelvo_client.cpp";
  e.function = "KelvoClient::InitSDK";
  e.line = 42;
  e.thread_id = 7;
  e.message = std::move(message);
  e.time = std::chrono::system_clock::now();
  return e;
}

}  // namespace velmora::report::kelvo::testing

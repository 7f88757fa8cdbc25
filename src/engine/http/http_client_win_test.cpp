// The Windows HTTP client's own cases. The loopback servers of the shared
// tests run on Winsock, which each process starts once.

#include "engine/http/http_client.h"

#include <winsock2.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace velmora::engine {
namespace {

const bool kWinsockStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

TEST(HttpClientWin, WinsockStartedForTheLoopbackServers) { EXPECT_TRUE(kWinsockStarted); }

// The answer's text comes back in UTF-8: as sent when it says UTF-8 (or
// names no character set), converted from the ANSI code page otherwise.
TEST(HttpClientWin, AnswerTextIsUtf8WhateverTheCharsetSays) {
  httplib::Server server;
  const std::string utf8 = "{\"v\":\"\xE4\xB8\xAD\"}";  // 中
  server.Post("/utf8", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(utf8, "application/json; charset=UTF-8");
  });
  server.Post("/none", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(utf8, "application/json");
  });
  server.Post("/ansi", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"v\":\"caf\xE9\"}", "application/json; charset=iso-8859-1");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  EXPECT_EQ(HttpClient().Post(base + "/utf8", "{}", {}).body, utf8);
  EXPECT_EQ(HttpClient().Post(base + "/none", "{}", {}).body, utf8);
  // The ANSI code page maps 0xE9 to some character; whichever it is, the
  // result is valid UTF-8 and no longer the raw byte.
  const std::string ansi = HttpClient().Post(base + "/ansi", "{}", {}).body;
  EXPECT_EQ(ansi.rfind("{\"v\":\"caf", 0), 0u) << ansi;
  EXPECT_EQ(ansi.find("\xE9\""), std::string::npos) << ansi;
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()),
                                nullptr, 0),
            0);
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace velmora::engine

#include "engine/http/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;

// A loopback server on a free port, stopped at the end of the test.
class LoopbackServer {
 public:
  LoopbackServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Accepts one connection and keeps the request's raw bytes: the HTTP server
// library drops headers without a value, so the empty Content-Type is only
// visible on the wire.
class RawOnceServer {
 public:
  RawOnceServer() {
    // The socket calls through the HTTP library's portable names (Winsock on
    // Windows, BSD sockets elsewhere).
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] {
      const socket_t c = accept(fd_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      char buf[4096];
      for (;;) {
        const auto n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
        const size_t end = request_.find("\r\n\r\n");
        if (end != std::string::npos && request_.size() >= end + 4 + 7) break;  // body "{\"a\":1}"
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
      send(c, answer.data(), static_cast<int>(answer.size()), 0);
      httplib::detail::close_socket(c);
    });
  }
  ~RawOnceServer() {
    thread_.join();
    httplib::detail::close_socket(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v"; }
  // Valid once the client has its answer.
  const std::string& request() const { return request_; }

 private:
  socket_t fd_ = INVALID_SOCKET;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(HttpClient, PostPutsTheHeadersOnTheWireAsGiven) {
  RawOnceServer raw;
  const std::string body = R"({"a":1})";
  const HttpResult r = HttpClient().Post(raw.Url(), body,
                                         {{"Content-Length", "7"},
                                          {"Content-Type", ""},
                                          {"Ual-Access-Businessid", "pc_orv"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "{}");
  const std::string& req = raw.request();
  EXPECT_EQ(req.rfind("POST /v HTTP/1.1\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("\r\nUser-Agent: velmora_install\r\n"), std::string::npos) << req;
  // The empty header has no value; whether a space follows its colon is the
  // HTTP stack's choice (both mean the same).
  EXPECT_TRUE(std::regex_search(
      req, std::regex("\r\nContent-Length: 7\r\nContent-Type: ?\r\nUal-Access-Businessid: pc_orv\r\n")))
      << req;
  EXPECT_EQ(req.find("Content-Length", req.find("Content-Length") + 1), std::string::npos) << req;
  EXPECT_EQ(req.substr(req.size() - body.size()), body);
}

TEST(HttpClient, PostReturnsAnyStatusWithItsBody) {
  httplib::Headers seen;
  std::string seen_body;
  LoopbackServer http;
  http.server().Post("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    seen_body = req.body;
    res.set_content(R"({"code":0})", "application/json; charset=utf-8");
  });
  http.server().Post("/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html>oops</html>", "text/html");
  });

  const std::string body = R"({"a":1})";
  HttpResult r = HttpClient().Post(http.Url("/ok"), body,
                                   {{"Content-Length", std::to_string(body.size())},
                                    {"Content-Type", ""},
                                    {"Ual-Access-Businessid", "pc_orv"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.body, R"({"code":0})");
  EXPECT_EQ(seen_body, body);
  EXPECT_EQ(seen.find("Ual-Access-Businessid")->second, "pc_orv");

  r = HttpClient().Post(http.Url("/fail"), body, {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "<html>oops</html>");
}

TEST(HttpClient, GetToFileWritesTheBodyAndReportsProgress) {
  TempDir dir;
  const std::string payload(300000, 'p');
  LoopbackServer http;
  http.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  http.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/octet-stream");
  });
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });

  std::vector<double> progress;
  HttpResult r = HttpClient().GetToFile(http.Url("/file"), dir / "file",
                                        [&](double p) { progress.push_back(p); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(ReadFile(dir / "file"), payload);
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // A 200 without a body wrote no file: that is no download.
  r = HttpClient().GetToFile(http.Url("/empty"), dir / "empty", nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, HttpClient::kNothingReceived);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty"));

  r = HttpClient().GetToFile(http.Url("/missing"), dir / "missing", nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 404);

  // A folder that does not exist: the body cannot be written.
  r = HttpClient().GetToFile(http.Url("/file"), dir / "no/such/folder/file", nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error, 0u);
}

TEST(HttpClient, GetToFileEndsOnceTheAbortFlagIsSet) {
  TempDir dir;
  const std::string payload(4 << 20, 'p');
  LoopbackServer http;
  http.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(payload.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Small pieces, so the client sees several before the end.
                               sink.write(payload.data() + offset, std::min<size_t>(length, 4096));
                               return true;
                             });
  });
  std::atomic<bool> abort{false};
  const HttpResult r = HttpClient().GetToFile(
      http.Url("/big"), dir / "big", [&](double) { abort = true; }, &abort);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, HttpClient::kAborted);
  EXPECT_LT(std::filesystem::file_size(dir / "big"), payload.size());
}

// An answer over the cap fails with the status kept, whether its length was
// announced or not; one at the cap is read whole.
TEST(HttpClient, PostAnswerOverTheCapIsRefused) {
  constexpr size_t kCap = 64 * 1024;
  LoopbackServer http;
  for (const size_t size : {kCap, kCap + 1}) {
    const std::string path = "/" + std::to_string(size);
    http.server().Post(path + "/length", [size](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(size, 'a'), "application/json");
    });
    http.server().Post(path + "/chunked", [size](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [size, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        if (sent == size) {
          sink.done();
          return true;
        }
        const size_t n = std::min<size_t>(4096, size - sent);
        sent += n;
        return sink.write(std::string(n, 'a').data(), n);
      });
    });
  }
  HttpClient::AnswerLimits limits;
  limits.max_body = kCap;
  for (const char* how : {"/length", "/chunked"}) {
    HttpResult r = HttpClient().Post(http.Url("/" + std::to_string(kCap) + how), "{}", {}, limits);
    EXPECT_TRUE(r.ok) << how;
    EXPECT_EQ(r.body.size(), kCap) << how;

    r = HttpClient().Post(http.Url("/" + std::to_string(kCap + 1) + how), "{}", {}, limits);
    EXPECT_FALSE(r.ok) << how;
    EXPECT_EQ(r.status, 200) << how;
    EXPECT_EQ(r.error, HttpClient::kAnswerTooLarge) << how;
  }
}

// A server that trickles its answer one byte at a time never lets a single
// read time out; the deadline of the whole request ends it all the same.
TEST(HttpClient, PostEndsAtItsDeadlineWhileTheAnswerTrickles) {
  std::atomic<bool> stopping{false};
  LoopbackServer http;
  http.server().Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return !stopping && sink.write("{", 1);
    });
  });
  HttpClient::AnswerLimits limits;
  limits.deadline = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  const HttpResult r = HttpClient().Post(http.Url("/slow"), "{}", {}, limits);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopping = true;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, HttpClient::kTimedOut);
  // Only a bound that catches a hang: the trickle alone would never end.
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST(HttpClient, NoServerGivesAnErrorAndNoStatus) {
  int port = 0;
  {
    LoopbackServer closed;  // a port that was free a moment ago
    port = std::stoi(closed.Url("").substr(17));
  }
  const HttpResult r =
      HttpClient().Post("http://127.0.0.1:" + std::to_string(port) + "/x", "{}", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error, 0u);
}

}  // namespace
}  // namespace velmora::engine

// The libcurl client, which only the Linux build has, against an OpenSSL
// server in the test (Windows' WinHTTP client: https_check_test.sh).

#include "engine/http/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/test_tools.h"
#include "support/temp_dir.h"

namespace velmora::engine {
namespace {

using velmora::testing::ReadFile;
using velmora::testing::TempDir;

// Certificates are always verified; VELMORA_CA_FILE adds a CA (here the test
// server's own self-signed certificate) to the trusted ones.
TEST(HttpClientLibcurl, HttpsTrustsOnlyVerifiedServersAndTheConfiguredCa) {
  TempDir dir;
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  ASSERT_EQ(testing::RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                              "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"}),
            0);
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";

  const struct {
    const char* ca_file;
    bool ok;
  } cases[] = {{"", false}, {cert.c_str(), true}, {"/nonexistent/ca.pem", false}};
  for (const auto& c : cases) {
    setenv("VELMORA_CA_FILE", c.ca_file, 1);
    std::filesystem::remove(dir / "body");
    const HttpResult r = HttpClient().GetToFile(url, dir / "body", nullptr);
    EXPECT_EQ(r.ok, c.ok) << c.ca_file << " error " << r.error;
    EXPECT_EQ(ReadFile(dir / "body"), c.ok ? "secure" : "") << c.ca_file;
    if (!c.ok) {
      EXPECT_EQ(r.status, 0) << c.ca_file;
    }
  }
  unsetenv("VELMORA_CA_FILE");
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace velmora::engine

// The archive downloads under Wine through the proxy that the system's
// settings name: WinHTTP's default configuration, and the user's settings
// as the system stores them. The proxy is a small CONNECT proxy on loopback
// (HTTPS goes through a tunnel, which is all a proxy has to do for it); it
// records every tunnel it opens, so a download that went direct shows.
//
// The settings are machine-wide, and the HTTP client of other tests reads
// them, so this program runs in a Wine prefix of its own (windows_tests.cmake).

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/http/download_proxy.h"
#include "platform/text.h"
#include "ravud/testing/download_fixture.h"
#include "support/test_certificates.h"

namespace velmora::engine {
namespace {

namespace certificates = velmora::testing::certificates;
using velmora::testing::SetEnv;
using velmora::testing::WriteFile;

// An HTTP proxy that only tunnels (CONNECT), and only to 127.0.0.1.
class ConnectProxy {
 public:
  ConnectProxy() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      return;
    }
    port_ = ntohs(at.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }
  ~ConnectProxy() {
    closesocket(listener_);
    if (accepter_.joinable()) accepter_.join();
    {
      std::lock_guard lock(mutex_);
      for (SOCKET s : open_) shutdown(s, SD_BOTH);
    }
    for (std::thread& t : tunnels_) t.join();
    WSACleanup();
  }
  int port() const { return port_; }
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void Accept() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::lock_guard lock(mutex_);
      open_.push_back(client);
      tunnels_.emplace_back([this, client] { Tunnel(client); });
    }
  }

  void Tunnel(SOCKET client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && recv(client, &c, 1, 0) == 1) {
      head += c;
    }
    const std::string prefix = "CONNECT 127.0.0.1:";
    SOCKET server = INVALID_SOCKET;
    if (head.rfind(prefix, 0) == 0) {
      const std::string target = head.substr(8, head.find(' ', 8) - 8);
      {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
      }
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<u_short>(std::stoi(target.substr(prefix.size() - 8))));
      server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(server);
        server = INVALID_SOCKET;
      }
    }
    const std::string answer = server == INVALID_SOCKET ? "HTTP/1.1 403 Forbidden\r\n\r\n"
                                                        : "HTTP/1.1 200 Connection established\r\n\r\n";
    send(client, answer.data(), static_cast<int>(answer.size()), 0);
    if (server != INVALID_SOCKET) {
      {
        std::lock_guard lock(mutex_);
        open_.push_back(server);
      }
      std::thread back([client, server] { Relay(server, client); });
      Relay(client, server);
      back.join();
      closesocket(server);
    }
    closesocket(client);
  }

  static void Relay(SOCKET from, SOCKET to) {
    char buffer[65536];
    for (;;) {
      const int got = recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      if (send(to, buffer, got, 0) != got) break;
    }
    shutdown(to, SD_SEND);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = -1;
  std::thread accepter_;
  std::mutex mutex_;
  std::vector<SOCKET> open_;
  std::vector<std::thread> tunnels_;
  std::vector<std::string> targets_;
};

// WinHTTP's default configuration (as "netsh winhttp set proxy" sets it).
bool SetDefaultProxy(const std::wstring& proxy, const std::wstring& bypass) {
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  std::wstring p = proxy, b = bypass;
  info.lpszProxy = p.empty() ? nullptr : p.data();
  info.lpszProxyBypass = b.empty() ? nullptr : b.data();
  return WinHttpSetDefaultProxyConfiguration(&info) != FALSE;
}

// The user's settings as the system stores them: the connection settings
// record (format version, a counter, flags, then each text with its
// length); flags 1 direct, 2 proxy, 8 automatic detection.
bool SetUserProxy(const std::string& proxy, const std::string& bypass) {
  std::string record;
  const auto dword = [&record](DWORD v) { record.append(reinterpret_cast<const char*>(&v), sizeof v); };
  dword(0x46);
  dword(0);
  dword(proxy.empty() ? 1 : 3);
  dword(static_cast<DWORD>(proxy.size()));
  record += proxy;
  dword(static_cast<DWORD>(bypass.size()));
  record += bypass;
  record.append(32, '\0');  // no configuration script, nothing further
  return RegSetKeyValueW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                         L"DefaultConnectionSettings", REG_BINARY, record.data(),
                         static_cast<DWORD>(record.size())) == ERROR_SUCCESS;
}

class ProxyDownloadTest : public ravud::testing::DownloadTest {
 protected:
  void SetUp() override {
    ASSERT_GT(proxy_.port(), 0);
    WriteFile(dir_ / "tls" / "server.pem", certificates::kLoopbackCertificate);
    WriteFile(dir_ / "tls" / "server.key", certificates::kLoopbackKey);
    WriteFile(dir_ / "tls" / "ca.pem", certificates::kCaCertificate);
    SetEnv("VELMORA_CA_FILE", (dir_ / "tls" / "ca.pem").string());
    Serve("a.7z", 300000,
          {"--tls-cert=" + (dir_ / "tls" / "server.pem").string(),
           "--tls-key=" + (dir_ / "tls" / "server.key").string()});
    https_url_ = "https://127.0.0.1:" + std::to_string(server_->port()) + "/a.7z";
    proxy_address_ = "127.0.0.1:" + std::to_string(proxy_.port());
  }
  void TearDown() override {
    SetDefaultProxy(L"", L"");
    SetUserProxy("", "");
    SetEnv("VELMORA_CA_FILE", "");
  }

  // What the download stage does: the system's proxy for the URL, then the transfer.
  ravud::Result DownloadAsTheEngineDoes() {
    ravud::Ravud ravud;
    ravud.setThreadNum(2);
    ravud.setSlicePolicy(ravud::FIXED_COUNT, 2);
    ravud.setProxy(DownloadProxyFor(https_url_));
    return Run(ravud, https_url_);
  }

  ConnectProxy proxy_;
  std::string https_url_;
  std::string proxy_address_;
};

TEST_F(ProxyDownloadTest, DefaultConfigurationProxyCarriesTheDownload) {
  ASSERT_TRUE(SetDefaultProxy(platform::Utf8ToWide(proxy_address_), L""));
  EXPECT_EQ(DownloadProxyFor(https_url_), "http://" + proxy_address_);
  ASSERT_EQ(DownloadAsTheEngineDoes(), ravud::SUCCESSED) << Verbose();
  EXPECT_TRUE(velmora::testing::ReadFile(Target()) == content_);
  // The probe and both slices went through the tunnel, to the server.
  const std::vector<std::string> targets = proxy_.targets();
  EXPECT_GE(targets.size(), 2u);
  for (const std::string& t : targets) EXPECT_EQ(t, "127.0.0.1:" + std::to_string(server_->port()));
}

TEST_F(ProxyDownloadTest, UserSettingsProxyCarriesTheDownload) {
  ASSERT_TRUE(SetDefaultProxy(L"", L""));
  ASSERT_TRUE(SetUserProxy("https=" + proxy_address_, "*.example.com"));
  EXPECT_EQ(DownloadProxyFor(https_url_), "http://" + proxy_address_);
  ASSERT_EQ(DownloadAsTheEngineDoes(), ravud::SUCCESSED) << Verbose();
  EXPECT_TRUE(velmora::testing::ReadFile(Target()) == content_);
  EXPECT_FALSE(proxy_.targets().empty());
}

// A host on the bypass list, and settings that say "direct", reach the
// server without the proxy.
TEST_F(ProxyDownloadTest, BypassedHostAndDirectSettingsGoDirect) {
  const struct {
    const char* what;
    std::wstring default_proxy, default_bypass;
    std::string user_proxy, user_bypass;
  } cases[] = {
      {"default configuration, host bypassed", platform::Utf8ToWide(proxy_address_), L"10.*;127.0.0.1", "", ""},
      {"user settings, host bypassed", L"", L"", proxy_address_, "127.0.0.*"},
      {"direct", L"", L"", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetDefaultProxy(c.default_proxy, c.default_bypass)) << c.what;
    ASSERT_TRUE(SetUserProxy(c.user_proxy, c.user_bypass)) << c.what;
    EXPECT_EQ(DownloadProxyFor(https_url_), "") << c.what;
    std::error_code ec;
    std::filesystem::remove(Target(), ec);
    EXPECT_EQ(DownloadAsTheEngineDoes(), ravud::SUCCESSED) << c.what << Verbose();
  }
  EXPECT_TRUE(proxy_.targets().empty());
}

}  // namespace
}  // namespace velmora::engine

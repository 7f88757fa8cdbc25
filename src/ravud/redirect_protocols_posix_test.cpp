// A redirect to another protocol is refused before any connection: a
// hostile server must not make the downloader send bytes of its choosing
// (gopher and dict put the URL's path on the wire as is) to a host and port
// of its choosing on the user's network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ravud/testing/download_fixture.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
using testing::DevServer;
using testing::DownloadTest;

// A loopback port that listens and is never served: a connection attempt
// shows as a pending connection.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // True when a connection is waiting; the connect of a client completes in
  // the kernel before its first byte, so a finished download that tried
  // has left one here.
  bool connected() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(DownloadTest, RedirectToAnotherProtocolIsRefusedBeforeConnecting) {
  for (const std::string scheme : {"gopher", "dict", "telnet", "ftp"}) {
    Listener target;
    ASSERT_GT(target.port(), 0);
    fs::remove_all(dir_ / "out");
    {
      std::lock_guard lock(mutex_);
      verbose_.clear();
    }
    // /away/NAME answers 302 to BASE/NAME; the path is what gopher would send.
    Serve("a.bin", 1000,
          {"--redirect-to=" + scheme + "://127.0.0.1:" + std::to_string(target.port()) +
           "/_INJECTED-COMMAND%0d%0aSECOND-LINE%0d%0a"});
    Ravud ravud;
    EXPECT_EQ(Run(ravud, server_->url("away/a.bin")), FETCH_FILE_INFO_FAILED) << scheme;
    EXPECT_FALSE(target.connected()) << scheme;
    EXPECT_NE(Verbose().find("not http or https refused"), std::string::npos) << scheme;
    EXPECT_FALSE(fs::exists(Target())) << scheme;
  }
}

}  // namespace
}  // namespace ravud

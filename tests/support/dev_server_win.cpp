#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>

#include "support/dev_server.h"

// The server runs on the Linux side (tools/velmora-devserver/launcher.h has
// the protocol): one loopback connection to the launcher per server, which
// stops the server when this side closes it.

namespace velmora::testing {
namespace {

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void SendAll(SOCKET s, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const int n = ::send(s, text.data() + done, static_cast<int>(text.size() - done), 0);
    if (n <= 0) throw std::runtime_error("devserver launcher: send failed");
    done += static_cast<size_t>(n);
  }
}

std::string ReadLine(SOCKET s) {
  std::string line;
  char c = 0;
  while (::recv(s, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
  return line;
}

SOCKET Connect() {
  const char* port = std::getenv("VELMORA_DEVSERVER_LAUNCHER");
  if (port == nullptr || *port == '\0') {
    throw std::runtime_error(
        "VELMORA_DEVSERVER_LAUNCHER is not set: run the Windows tests through tests/wine/with-prefix "
        "after building the Linux velmora-devserver (build/normal)");
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET ||
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    throw std::runtime_error(std::string("cannot reach the devserver launcher on 127.0.0.1:") + port);
  }
  return s;
}

}  // namespace

DevServer::DevServer(const std::vector<std::string>& flags, const std::filesystem::path& log)
    : log_(log) {
  const SOCKET s = Connect();
  handle_ = static_cast<std::intptr_t>(s);
  std::string request;
  std::vector<std::string> args = flags;
  args.push_back("--log=" + Utf8(log));
  for (const auto& arg : args) {
    if (arg.empty() || arg.find_first_of("\r\n") != std::string::npos) {
      Stop();
      throw std::runtime_error("devserver flag cannot be sent: \"" + arg + "\"");
    }
    request += arg + "\n";
  }
  request += "\n";
  std::string answer;
  try {
    SendAll(s, request);
    answer = ReadLine(s);
  } catch (...) {
    Stop();
    throw;
  }
  // "ok PORT COLLECTOR_PORT" or "error TEXT".
  if (answer.rfind("ok ", 0) != 0) {
    Stop();
    throw std::runtime_error("devserver did not start: " + answer);
  }
  const size_t space = answer.find(' ', 3);
  port_ = std::atoi(answer.c_str() + 3);
  if (space != std::string::npos) collector_port_ = std::atoi(answer.c_str() + space + 1);
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("devserver launcher answered: " + answer);
  }
}

DevServer::~DevServer() { Stop(); }

// Waits for the launcher to close its side, which it does once the server has
// exited: after that the request log is complete, as when the Linux build
// waits for its child.
void DevServer::Stop() {
  if (handle_ == -1) return;
  const auto s = static_cast<SOCKET>(handle_);
  ::shutdown(s, SD_SEND);
  char buffer[256];
  while (::recv(s, buffer, sizeof buffer, 0) > 0) {
  }
  closesocket(s);
  WSACleanup();
  handle_ = -1;
}

}  // namespace velmora::testing

/*
 * Serves files over plain sockets, writing each response header by hand so that its bytes are
 * exactly those chosen here. The accept loop hands each accepted connection to a detached thread,
 * which reads one request, answers it, logs it and closes the socket. Those threads share the
 * options and the log by reference, so both must outlive the loop, which does not return once
 * listening has begun.
 */
#include "raw_file_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, so the next round resumes at the first unsent byte.
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void Serve(int fd, const FileServerOptions& options, RequestLog& log) {
  std::string request;
  char buffer[4096];
  // The blank line ends the headers and can arrive split over several reads, so the search covers
  // everything read so far.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  std::istringstream line(request.substr(0, request.find("\r\n")));
  std::string method, path;
  line >> method >> path;
  // "GET /a.7z" gives the name "a.7z"; a bare "/" or a missing path gives an empty name, which is
  // answered with 404.
  const std::string name = path.size() > 1 ? path.substr(1) : "";
  const std::filesystem::path file = std::filesystem::path(options.root) / name;
  std::error_code ec;
  if (name.empty() || name.find("..") != std::string::npos ||
      !std::filesystem::is_regular_file(file, ec)) {
    SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    log.Write(method, path, "", 404, 0);
    ::close(fd);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string answer = "HTTP/1.1 200 OK\r\n";
  if (!options.close_delimited) answer += "Content-Length:" + std::to_string(body.size()) + "\r\n";
  answer += "Connection: close\r\n\r\n";
  const bool head = method == "HEAD";
  // A HEAD answer keeps the length of the body it leaves out, and its log line counts 0 bytes.
  if (!head) answer += body;
  SendAll(fd, answer);
  log.Write(method, path, "", 200, head ? 0 : static_cast<int64_t>(body.size()));
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

int RunRawFileServer(int port, const FileServerOptions& options, RequestLog& log) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return 1;
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname fills in the port the kernel picked when port is 0, so the line printed below
  // names the real one.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "velmora-devserver: cannot listen on 127.0.0.1:%d\n", port);
    ::close(listener);
    return 1;
  }
  std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  while (true) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // fd is captured by value because the loop's variable is gone before the thread ends.
    std::thread([fd, &options, &log] { Serve(fd, options, log); }).detach();
  }
}

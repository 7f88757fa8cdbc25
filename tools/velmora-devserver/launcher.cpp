#include "launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A request larger than this is not a list of server flags.
constexpr size_t kMaxRequestBytes = 1 << 20;

// The servers started and not yet stopped, so that a stopped launcher can
// stop them too.
struct Children {
  std::mutex mutex;
  std::set<pid_t> pids;
};

void SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads lines up to the first empty one; false when the connection ends first
// or sends too much.
bool ReadArguments(int fd, std::vector<std::string>& args) {
  std::string line;
  size_t total = 0;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1) {
    if (++total > kMaxRequestBytes) return false;
    if (c == '\r') continue;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line.empty()) return true;
    args.push_back(std::move(line));
    line.clear();
  }
  return false;
}

// "--NAME=X:\..." with the Windows path replaced by its host path.
bool MapArgument(const std::string& prefix, std::string& arg, std::string& error) {
  const size_t eq = arg.find('=');
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return true;
  const std::string value = arg.substr(eq + 1);
  const bool windows_path = value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                            value[1] == ':' && (value[2] == '\\' || value[2] == '/');
  if (!windows_path) return true;
  if (prefix.empty()) {
    error = "no WINEPREFIX to map " + value;
    return false;
  }
  const auto host = HostPathInPrefix(prefix, value);
  if (!host) {
    error = "cannot map " + value;
    return false;
  }
  arg = arg.substr(0, eq + 1) + *host;
  return true;
}

// Starts the server; returns its pid, or -1 with `error` (holding what the
// server wrote to its error output). Its first output lines give the ports:
// "collector listening on 127.0.0.1:PORT" (when asked for) and then
// "listening on 127.0.0.1:PORT".
pid_t StartServer(const std::string& program, const std::vector<std::string>& flags, int& port,
                  int& collector_port, std::string& error) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Its error output goes to an unnamed file, read back if it fails to start.
  FILE* errors = std::tmpfile();
  if (errors != nullptr) posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), 2);
  // The launcher blocks its stop signals for its signal thread; the server
  // must not inherit that, or it could not be stopped.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    if (errors != nullptr) std::fclose(errors);
    error = "cannot start " + program;
    return -1;
  }
  std::string line;
  for (;;) {
    line.clear();
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    const size_t colon = line.rfind(':');
    if (line.rfind("collector listening on", 0) != 0 || colon == std::string::npos) break;
    collector_port = std::atoi(line.c_str() + colon + 1);
  }
  ::close(out[0]);
  const size_t colon = line.rfind(':');
  if (line.rfind("listening on", 0) != 0 || colon == std::string::npos) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    error = "devserver did not start:";
    if (errors != nullptr) {
      std::rewind(errors);
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, errors) != nullptr) {
        for (char* c = buffer; *c != '\0'; ++c) error += *c == '\n' ? ' ' : *c;
      }
      std::fclose(errors);
    }
    return -1;
  }
  if (errors != nullptr) std::fclose(errors);
  port = std::atoi(line.c_str() + colon + 1);
  return pid;
}

void Serve(int fd, const std::string& program, const std::string& prefix, Children& children) {
  std::vector<std::string> args;
  if (!ReadArguments(fd, args)) {
    ::close(fd);
    return;
  }
  std::string error;
  for (auto& arg : args) {
    if (!MapArgument(prefix, arg, error)) break;
  }
  int port = -1;
  int collector_port = -1;
  pid_t pid = -1;
  if (error.empty()) {
    // Held while starting, so a stopping launcher either sees the new pid
    // or finds the server not started yet.
    std::lock_guard lock(children.mutex);
    pid = StartServer(program, args, port, collector_port, error);
    if (pid > 0) children.pids.insert(pid);
  }
  if (pid <= 0) {
    SendAll(fd, "error " + error + "\n");
    ::close(fd);
    return;
  }
  SendAll(fd, "ok " + std::to_string(port) + " " + std::to_string(collector_port) + "\n");
  // Anything more from the client is ignored; its end stops the server.
  char buffer[256];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  {
    std::lock_guard lock(children.mutex);
    children.pids.erase(pid);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(fd);
}

}  // namespace

std::optional<std::string> HostPathInPrefix(const std::string& prefix, const std::string& windows_path) {
  if (windows_path.size() < 3 || !std::isalpha(static_cast<unsigned char>(windows_path[0])) ||
      windows_path[1] != ':' || (windows_path[2] != '\\' && windows_path[2] != '/')) {
    return std::nullopt;
  }
  const char drive[] = {static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0]))), ':',
                        '\0'};
  fs::path host = fs::path(prefix) / "dosdevices" / drive;
  std::error_code ec;
  if (!fs::exists(host, ec)) return std::nullopt;
  size_t at = 3;
  while (at <= windows_path.size()) {
    size_t end = windows_path.find_first_of("\\/", at);
    if (end == std::string::npos) end = windows_path.size();
    const std::string part = windows_path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    fs::path next = host / part;
    if (!fs::exists(fs::symlink_status(next, ec))) {
      for (const auto& entry : fs::directory_iterator(host, ec)) {
        if (::strcasecmp(entry.path().filename().c_str(), part.c_str()) == 0) {
          next = entry.path();
          break;
        }
      }
    }
    host = next;
  }
  return host.string();
}

int RunLauncher(int port, const std::string& devserver_path) {
  // The signals that stop the launcher are taken by one thread, which stops
  // the servers before the launcher exits.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "velmora-devserver: launcher cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }

  const char* wine_prefix = std::getenv("WINEPREFIX");
  const std::string prefix = wine_prefix != nullptr ? wine_prefix : "";
  Children children;  // the loop below never returns, so this outlives every thread
  std::thread([&stop_signals, &children] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::lock_guard lock(children.mutex);
    for (pid_t pid : children.pids) ::kill(pid, SIGTERM);
    for (pid_t pid : children.pids) ::waitpid(pid, nullptr, 0);
    std::_Exit(0);
  }).detach();

  std::printf("launcher listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd, devserver_path, prefix, std::ref(children)).detach();
  }
}

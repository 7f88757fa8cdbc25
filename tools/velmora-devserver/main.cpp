// velmora-devserver: a local stand-in for the servers the installer talks to.
// It listens on 127.0.0.1 and prints "listening on 127.0.0.1:PORT" as its
// first line. Services: the component file server (file_server.h), the update
// service (update_service.h) and the reporting collector (collector.h).
//
//   velmora-devserver [--port=N] [--log=FILE] [--tls-cert=PEM --tls-key=PEM]
//                     [--max-connections=N] [file server flags]
//                     [update service flags] [--collector-* flags]
//   velmora-devserver --fault-seed=N [--port=N] [--log=FILE]
//                                              (fault_server.h: a hostile
//                                              file server drawn from a seed)
//   velmora-devserver --launcher [--port=N]    (launcher.h: servers for
//                                               Windows tests under Wine)
//   velmora-devserver --help | -h | --version  (command_line.h: every flag)
//
// With --tls-cert and --tls-key the server speaks HTTPS with that certificate
// chain and key (the first line still reads "listening on 127.0.0.1:PORT").
// --max-connections=N serves at most N connections at a time, like a server
// or CDN that limits each client: further connections are accepted by the
// kernel but wait, unanswered, until one of the N closes (an idle keep-alive
// connection holds its slot for 5 s).

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collector.h"
#include "command_line.h"
#include "fault_server.h"
#include "file_server.h"
#include "launcher.h"
#include "raw_file_server.h"
#include "request_log.h"
#include "update_service.h"

int main(int argc, char** argv) {
  DevserverArgs args = ParseDevserverArgs(std::vector<std::string>(argv + 1, argv + argc));
  switch (args.action) {
    case DevserverArgs::Action::kHelp:
      std::fputs(DevserverHelp().c_str(), stdout);
      return 0;
    case DevserverArgs::Action::kVersion:
      std::printf("%s\n", DevserverVersion().c_str());
      return 0;
    case DevserverArgs::Action::kError:
      std::fprintf(stderr, "velmora-devserver: %s\nvelmora-devserver --help lists the flags\n",
                   args.error.c_str());
      return 2;
    case DevserverArgs::Action::kLaunch:
      return RunLauncher(args.server.port, "/proc/self/exe");
    case DevserverArgs::Action::kServe:
      break;
  }
  for (const std::string& warning : args.warnings) {
    std::fprintf(stderr, "velmora-devserver: warning: %s\n", warning.c_str());
  }
  const ServerFlags& flags = args.server;
  const FileServerOptions& file_options = args.file;
  const UpdateServiceOptions& update_options = args.update;
  const CollectorOptions& collector_options = args.collector;
  const FaultServerOptions& fault_options = args.fault;

  RequestLog log;
  if (!log.Open(flags.log_path)) {
    std::fprintf(stderr, "velmora-devserver: cannot open log %s\n", flags.log_path.c_str());
    return 1;
  }

  if (fault_options.enabled) return RunFaultServer(flags.port, fault_options, log);
  if (file_options.length_no_space || file_options.close_delimited) {
    return RunRawFileServer(flags.port, file_options, log);
  }

  std::unique_ptr<httplib::Server> tls_or_plain;
  if (flags.tls_cert.empty()) {
    tls_or_plain = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(flags.tls_cert.c_str(), flags.tls_key.c_str());
    if (!tls->is_valid()) {
      std::fprintf(stderr, "velmora-devserver: cannot use %s with %s\n", flags.tls_cert.c_str(),
                   flags.tls_key.c_str());
      return 1;
    }
    tls_or_plain = std::move(tls);
  }
  httplib::Server& server = *tls_or_plain;
  if (flags.max_connections > 0) {
    const size_t slots = static_cast<size_t>(flags.max_connections);
    server.new_task_queue = [slots] { return new httplib::ThreadPool(slots); };
  }
  int port = flags.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "velmora-devserver: cannot listen on 127.0.0.1:%d\n", flags.port);
    return 1;
  }
  const std::string base_url =
      (flags.tls_cert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port);

  if (UpdateServiceEnabled(update_options)) {
    std::string error;
    if (!RegisterUpdateRoutes(server, update_options, base_url, error)) {
      std::fprintf(stderr, "velmora-devserver: %s\n", error.c_str());
      return 1;
    }
  }
  if (!file_options.root.empty()) RegisterFileRoutes(server, file_options, log);
  if (collector_options.port_given && !StartCollector(collector_options)) return 1;

  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

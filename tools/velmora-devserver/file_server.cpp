#include "file_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ValueOf(const std::string& arg, const std::string& flag) {
  return arg.substr(flag.size());
}

// A name inside the root: no absolute path, no "..".
bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

// "bytes=A-B", "bytes=A-", "bytes=-N" against a file of `size` bytes.
bool ParseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last) {
  long long a = -1, b = -1;
  if (std::sscanf(header.c_str(), "bytes=%lld-%lld", &a, &b) == 2) {
  } else if (std::sscanf(header.c_str(), "bytes=%lld-", &a) == 1) {
    b = size - 1;
  } else if (std::sscanf(header.c_str(), "bytes=-%lld", &b) == 1) {
    a = size - b;
    b = size - 1;
  } else {
    return false;
  }
  if (a < 0 || a >= size || b < a) return false;
  first = a;
  last = std::min<long long>(b, size - 1);
  return true;
}

struct ServerState {
  FileServerOptions options;
  RequestLog* log;
  std::atomic<int> drops_done{0};
};

void ServeFile(const std::shared_ptr<ServerState>& state, const httplib::Request& req,
               httplib::Response& res, const std::string& name) {
  const FileServerOptions& options = state->options;
  const bool head = req.method == "HEAD";
  const std::string range = req.get_header_value("Range");
  auto log_now = [&](int status) { state->log->Write(req.method, req.path, range, status, 0); };

  std::error_code ec;
  const fs::path file = fs::path(options.root) / name;
  if (!SafeName(name) || !fs::is_regular_file(file, ec)) {
    res.status = 404;
    log_now(404);
    return;
  }
  const int64_t size = static_cast<int64_t>(fs::file_size(file, ec));
  if (options.send_accept_ranges) res.set_header("Accept-Ranges", options.accept_ranges);
  if (!options.content_md5.empty()) res.set_header("Content-MD5", options.content_md5);

  if (head) {
    if (options.probe_delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.probe_delay_ms));
    }
    if (options.refuse_head) {
      res.status = 405;
      log_now(405);
      return;
    }
  }

  if (!head && options.empty_get) {
    res.status = 200;
    res.set_content("", "application/octet-stream");
    log_now(200);
    return;
  }

  int64_t first = 0, last = size - 1;
  int status = 200;
  if (!range.empty() && !options.ignore_range && size > 0) {
    if (!ParseRange(range, size, first, last)) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      log_now(416);
      return;
    }
    status = 206;
  }
  if (head && options.probe_status != 0) {
    status = options.probe_status;
    if (status == 206) {
      first = 0;
      last = size - 1;
    }
  }
  if (status == 206) {
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                        std::to_string(last) + "/" + std::to_string(size));
  }
  res.status = status;
  const int64_t length = size == 0 ? 0 : last - first + 1;
  if (head || length == 0) {
    // Announce the length without sending a body.
    if (length == 0 && !options.no_length) {
      res.set_content("", "application/octet-stream");
    } else if (options.no_length) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         sink.done();
                                         return true;
                                       });
    } else {
      res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    }
    log_now(status);
    return;
  }

  struct Transfer {
    std::ifstream in;
    int64_t sent = 0;
    bool drop = false;
  };
  auto transfer = std::make_shared<Transfer>();
  transfer->in.open(file, std::ios::binary);
  transfer->in.seekg(first);
  const std::string method = req.method, path = req.path;
  auto send = [state, transfer, first, length](size_t offset, httplib::DataSink& sink) -> bool {
    const FileServerOptions& o = state->options;
    if (offset >= static_cast<size_t>(length)) return true;
    int64_t chunk = std::min<int64_t>(65536, length - static_cast<int64_t>(offset));
    if (o.throttle > 0) chunk = std::min<int64_t>(chunk, std::max<int64_t>(1, o.throttle / 20));
    if (o.drop_after >= 0 && transfer->sent + chunk >= o.drop_after) {
      if (transfer->drop || state->drops_done.load() < o.drop_times) {
        if (!transfer->drop) {
          transfer->drop = true;
          ++state->drops_done;
        }
        chunk = o.drop_after - transfer->sent;
        if (chunk <= 0) return false;  // closes the connection mid-body
      }
    }
    std::vector<char> buffer(static_cast<size_t>(chunk));
    transfer->in.seekg(first + static_cast<int64_t>(offset));
    transfer->in.read(buffer.data(), chunk);
    if (transfer->in.gcount() != chunk) return false;
    if (o.flip_bytes) {
      for (char& c : buffer) c = static_cast<char>(~c);
    }
    if (!sink.write(buffer.data(), buffer.size())) return false;
    transfer->sent += chunk;
    if (o.throttle > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(chunk * 1000000 / o.throttle));
    }
    return true;
  };
  auto release = [state, transfer, method, path, range, status](bool) {
    state->log->Write(method, path, range, status, transfer->sent);
  };
  if (options.no_length) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [send, transfer, length](size_t, httplib::DataSink& sink) {
          if (transfer->sent >= length) {
            sink.done();
            return true;
          }
          return send(static_cast<size_t>(transfer->sent), sink);
        },
        release);
  } else {
    res.set_content_provider(
        static_cast<size_t>(length), "application/octet-stream",
        [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); },
        release);
  }
}

}  // namespace

bool ParseFileServerFlag(const std::string& arg, FileServerOptions& o) {
  try {
    if (StartsWith(arg, "--root=")) o.root = ValueOf(arg, "--root=");
    else if (arg == "--ignore-range") o.ignore_range = true;
    else if (arg == "--no-accept-ranges") o.send_accept_ranges = false;
    else if (StartsWith(arg, "--accept-ranges=")) o.accept_ranges = ValueOf(arg, "--accept-ranges=");
    else if (arg == "--no-length") o.no_length = true;
    else if (arg == "--redirect-length") o.redirect_length = true;
    else if (StartsWith(arg, "--probe-status=")) o.probe_status = std::stoi(ValueOf(arg, "--probe-status="));
    else if (arg == "--refuse-head") o.refuse_head = true;
    else if (StartsWith(arg, "--probe-delay-ms=")) o.probe_delay_ms = std::stoi(ValueOf(arg, "--probe-delay-ms="));
    else if (StartsWith(arg, "--drop-after=")) o.drop_after = std::stoll(ValueOf(arg, "--drop-after="));
    else if (StartsWith(arg, "--drop-times=")) o.drop_times = std::stoi(ValueOf(arg, "--drop-times="));
    else if (StartsWith(arg, "--throttle=")) o.throttle = std::stoll(ValueOf(arg, "--throttle="));
    else if (arg == "--flip-bytes") o.flip_bytes = true;
    else if (arg == "--empty-get") o.empty_get = true;
    else if (StartsWith(arg, "--content-md5=")) o.content_md5 = ValueOf(arg, "--content-md5=");
    else if (arg == "--length-no-space") o.length_no_space = true;
    else return false;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void RegisterFileRoutes(httplib::Server& server, const FileServerOptions& options,
                        RequestLog& log) {
  auto state = std::make_shared<ServerState>();
  state->options = options;
  state->log = &log;

  auto redirect = [state](const httplib::Request& req, httplib::Response& res) {
    const int hops = std::stoi(req.matches[1]);
    const std::string name = req.matches[2];
    const std::string next =
        hops <= 1 ? "/" + name : "/redirect/" + std::to_string(hops - 1) + "/" + name;
    res.status = 302;
    res.set_header("Location", next);
    std::error_code ec;
    const fs::path file = fs::path(state->options.root) / name;
    if (state->options.redirect_length && SafeName(name) && fs::is_regular_file(file, ec)) {
      // The redirect itself carries the length; the final answer may not.
      res.set_content(std::string(fs::file_size(file, ec), 'r'), "text/plain");
    }
    state->log->Write(req.method, req.path, req.get_header_value("Range"), 302, 0);
  };
  server.Get(R"(/redirect/(\d+)/(.+))", redirect);

  auto file = [state](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, not by the library, so the fault switches
    // decide what a Range gets.
    const_cast<httplib::Request&>(req).ranges.clear();
    ServeFile(state, req, res, std::string(req.matches[1]));
  };
  server.Get(R"(/(.+))", file);
}

/*
 * Answers one POST route with a response fixed at registration: a manifest file with its
 * placeholders filled in, or a canned failure. Flag parsing fills the options, a separate test
 * tells whether they ask for the service, and registration then builds the answer, so the base URL
 * must be known by that time. The handler appends each request to the log before it replies.
 */
#include "update_service.h"

#include <array>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

// Each name needs its own branch in CannedFailure; one listed only here would be accepted as a
// flag and then answered with the well-formed JSON.
constexpr std::array<const char*, 7> kFailModes = {
    "code1", "empty-components", "html500", "empty-body", "malformed", "missing-keys",
    "mistyped-keys"};

struct Canned {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// One component that is fine in every respect but the one a mode breaks.
nlohmann::json SampleComponent() {
  return {{"type", 1}, {"name", "VelmoraStore"}, {"url", "http://127.0.0.1:1/VelmoraStore.7z"},
          {"size", 100}, {"md5", "00000000000000000000000000000000"}, {"version", "1.0.0.0"}};
}

Canned CannedFailure(const std::string& mode) {
  // The well-formed answer with one component. Some branches below change a single value in it,
  // while others return a different body altogether.
  nlohmann::json answer = {{"code", 0},
                           {"data", {{"version", "1.2.3"}, {"components", {SampleComponent()}}}}};
  if (mode == "code1") {
    answer["code"] = 1;
  } else if (mode == "empty-components") {
    answer["data"]["components"] = nlohmann::json::array();
  } else if (mode == "html500") {
    return {500, "text/html",
            "<html><head><title>500 Internal Server Error</title></head>"
            "<body><h1>500 Internal Server Error</h1></body></html>"};
  } else if (mode == "empty-body") {
    return {200, "application/json", ""};
  } else if (mode == "malformed") {
    // The text stops inside a key, so a JSON parser fails although the status and content type
    // look normal.
    return {200, "application/json", R"({"code":0,"data":{"version":"1.2.3","components":[{"ty)"};
  } else if (mode == "missing-keys") {
    answer["data"]["components"][0].erase("md5");
  } else if (mode == "mistyped-keys") {
    // The number 100 becomes the string "100": the key is present and only its type is wrong.
    answer["data"]["components"][0]["size"] = "100";
  }
  return {200, "application/json", answer.dump()};
}

std::string ReadWhole(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // Taken right after opening, so an empty file still counts as read and gives an empty string.
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // expanded again: X to XX turns "aXbX" into "aXXbXX" and ends. `from` must not be empty.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

class RequestLogFile {
 public:
  explicit RequestLogFile(const std::string& path) : path_(path) {}
  void Append(const httplib::Request& req) {
    if (path_.empty()) return;
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : req.headers) headers[name] = value;
    const nlohmann::json line = {{"path", req.path}, {"headers", headers}, {"body", req.body}};
    // Requests can be handled on several threads; the lock covers opening and writing, so each
    // JSON line lands whole.
    std::lock_guard lock(mutex_);
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    // With its default handler dump throws on text that is not valid UTF-8; replace writes U+FFFD
    // for the bad bytes, so such a request is still logged.
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }

 private:
  std::string path_;
  std::mutex mutex_;
};

}  // namespace

bool ParseUpdateFlag(const std::string& arg, UpdateServiceOptions& options, std::string& error) {
  auto value_of = [&arg](const char* prefix, std::string& out) {
    const std::string p(prefix);
    // rfind with position 0 matches only at the start of the argument: "--manifest=a.json" stores
    // "a.json".
    if (arg.rfind(p, 0) != 0) return false;
    out = arg.substr(p.size());
    return true;
  };
  if (value_of("--manifest=", options.manifest_path)) return true;
  if (value_of("--update-log=", options.request_log_path)) return true;
  if (value_of("--update-fail=", options.fail_mode)) {
    for (const char* mode : kFailModes) {
      if (options.fail_mode == mode) return true;
    }
    error = "unknown --update-fail mode: " + options.fail_mode;
    return false;
  }
  return false;
}

bool UpdateServiceEnabled(const UpdateServiceOptions& options) {
  return !options.manifest_path.empty() || !options.fail_mode.empty();
}

bool RegisterUpdateRoutes(httplib::Server& server, const UpdateServiceOptions& options,
                          const std::string& base_url, std::string& error) {
  Canned answer;
  // A failure mode takes precedence: when a manifest is given as well, it is not read.
  if (!options.fail_mode.empty()) {
    answer = CannedFailure(options.fail_mode);
  } else {
    bool ok = false;
    answer.body = ReadWhole(options.manifest_path, ok);
    if (!ok) {
      error = "cannot read manifest " + options.manifest_path;
      return false;
    }
    ReplaceAll(answer.body, "{base}", base_url);
  }
  // The handler outlives this function and must be copyable, which the log's mutex prevents for
  // the log itself, so the handler holds it through a shared pointer.
  auto log = std::make_shared<RequestLogFile>(options.request_log_path);
  // The optional group accepts the bare path as well as one with a prefix, such as
  // "/test/v3/pcorv_client_update".
  server.Post(R"((/.*)?/v3/pcorv_client_update)",
              [answer, log](const httplib::Request& req, httplib::Response& res) {
                log->Append(req);
                res.status = answer.status;
                res.set_content(answer.body, answer.content_type.c_str());
              });
  return true;
}

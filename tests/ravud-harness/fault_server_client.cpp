/*
 * Asks the seed's server its control questions over HTTP, using paths under _fault/. The
 * constructor starts the server with the seed, and the public calls go through Get, which gives a
 * body or false. Report reads its answer line by line, a name followed by a value.
 */
#include "fault_server_client.h"

#include <curl/curl.h>

#include <sstream>

namespace harness {
namespace {

// curl takes a return value other than the number of bytes handed over as an error and ends the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

FaultServerClient::FaultServerClient(uint64_t seed, const std::filesystem::path& log)
    : server_({"--fault-seed=" + std::to_string(seed)}, log) {}

bool FaultServerClient::Get(const std::string& path, std::string& body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  body.clear();
  const std::string url = server_.url(path);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  // A finished transfer is not enough: an error page also arrives as CURLE_OK, so the status must
  // be 200.
  const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_easy_cleanup(curl);
  return ok;
}

bool FaultServerClient::BeginRun(int run) {
  std::string body;
  return Get("_fault/run/" + std::to_string(run), body);
}

bool FaultServerClient::Final(std::string& bytes) { return Get("_fault/final", bytes); }

bool FaultServerClient::Report(ServerReport& report) {
  std::string body;
  if (!Get("_fault/report", body)) return false;
  std::istringstream lines(body);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "requests") fields >> report.requests;
    if (name == "gets") fields >> report.gets;
    if (name == "misdeeds") fields >> report.misdeeds;
    if (name == "version") fields >> report.version;
    // Skips "leak " and keeps the rest whole, spaces included.
    if (name == "leak") report.leaks.push_back(line.substr(5));
  }
  // requests starts at -1, so an answer without that line fails.
  return report.requests >= 0;
}

}  // namespace harness

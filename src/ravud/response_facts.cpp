/*
 * Reads from a libcurl handle what an HTTP answer says about its body: status, byte range, whole
 * size, validators, and whether its end is announced. ReadResponseFacts gathers these through the
 * header helpers and ParseContentRange, then withdraws the size and the announced end when the
 * body is encoded.
 */
#include "ravud/response_facts.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

namespace ravud {

namespace {
// Reads the first field of that name from the last answer in a redirect chain, which is what -1
// selects. A missing header and an empty one both give "". The text is copied because libcurl's
// storage lasts only until a later call on the handle.
std::string HeaderValue(CURL* curl, const char* name) {
  struct curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
      header == nullptr || header->value == nullptr) {
    return "";
  }
  return header->value;
}
// True when any field of `name` in the answer (a header may come in
// several fields, each a comma-separated list) names a coding other than
// `plain`.
bool AnyCodingBut(CURL* curl, const char* name, const char* plain) {
  struct curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) {
    return false;
  }
  // Taken before the loop, because each further lookup replaces what header points to.
  const size_t fields = header->amount;
  for (size_t index = 0; index < fields; ++index) {
    if (curl_easy_header(curl, name, index, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr || header->value == nullptr) {
      continue;
    }
    const std::string value = header->value;
    size_t at = 0;
    // In "identity, gzip" the first token matches plain, the comma at 8 moves at to 9, and the
    // trimmed "gzip" returns true. Without another comma, at becomes size + 1 and the loop ends.
    while (at <= value.size()) {
      size_t comma = value.find(',', at);
      if (comma == std::string::npos) comma = value.size();
      size_t first = at, last = comma;
      while (first < last && (value[first] == ' ' || value[first] == '\t')) ++first;
      while (last > first && (value[last - 1] == ' ' || value[last - 1] == '\t')) --last;
      const std::string token = value.substr(first, last - first);
      if (!token.empty() && strcasecmp(token.c_str(), plain) != 0) return true;
      at = comma + 1;
    }
  }
  return false;
}
}  // namespace

bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total) {
  long long a = 0, b = 0, t = 0;
  int used = 0;
  // The %n is reached only after the slash, so "bytes 0-99" yields two numbers but leaves used at
  // 0 and is refused. For "bytes 0-99/1000" used is 11, where the total begins.
  if (std::sscanf(value.c_str(), " bytes %lld-%lld/%n", &a, &b, &used) != 2 || used == 0) {
    return false;
  }
  const char* rest = value.c_str() + used;
  if (rest[0] == '*') {
    t = -1;
  } else if (std::sscanf(rest, "%lld", &t) != 1 || t < 0) {
    return false;
  }
  first = a;
  last = b;
  total = t;
  return true;
}

ResponseFacts ReadResponseFacts(CURL* curl) {
  ResponseFacts facts;
  const char* scheme = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) != CURLE_OK || scheme == nullptr ||
      (strcasecmp(scheme, "http") != 0 && strcasecmp(scheme, "https") != 0)) {
    return facts;
  }
  facts.http = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &facts.status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  const std::string encoding = HeaderValue(curl, "Transfer-Encoding");
  // Without a length or chunks, an HTTP/1.x body ends when the connection closes, so a cut looks
  // like an end. Later versions frame the end themselves; version 0 means unknown.
  facts.end_announced = length >= 0 || encoding.find("chunked") != std::string::npos ||
                        (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1 &&
                         version != 0);
  // The length of a 206 covers only its part: for "bytes 100-199/1000" it is 100, so the total
  // must come from the range.
  if (facts.status == 206) {
    int64_t total = -1;
    if (ParseContentRange(HeaderValue(curl, "Content-Range"), facts.first, facts.last, total)) {
      facts.total = total;
    }
  } else if (facts.status == 200) {
    facts.total = length;
  }
  // Every field counts: "identity" first and "gzip" after it is gzip.
  facts.encoded = AnyCodingBut(curl, "Content-Encoding", "identity");
  if (facts.encoded) {
    // Nothing asked for an encoding: the lengths it states are the
    // encoding's, and a whole body of it proves no file.
    facts.total = -1;
    facts.end_announced = false;
  }
  facts.etag = HeaderValue(curl, "ETag");
  facts.last_modified = HeaderValue(curl, "Last-Modified");
  return facts;
}

}  // namespace ravud

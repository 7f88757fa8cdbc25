/*
 * Sets up libcurl handles and inspects URLs for the downloader. The option setters change a handle
 * the caller owns, and must run before its transfer starts. The URL functions parse with libcurl's
 * own URL API, so their reading of a URL agrees with that of the transfer, and each frees its
 * parser handle and the strings it got before returning.
 */
#include "ravud/curl_options.h"

#include <curl/curl.h>

#include <system_error>

#include "platform/settings.h"

namespace ravud {

curl_slist* BuildHeaderList(const std::map<std::string, std::string>& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    // libcurl copies the string, so the temporary may die here. The result goes into `next` first
    // because a failed append returns null while the old list still exists; the caller frees the
    // finished list with curl_slist_free_all.
    curl_slist* next = curl_slist_append(list, (name + ": " + value).c_str());
    if (next == nullptr) break;
    list = next;
  }
  return list;
}

void SetTransferTuning(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
}

bool RestrictToHttp(CURL* curl) {
  return curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
}

std::string SystemErrorSuffix(CURL* curl) {
  long code = 0;
  if (curl == nullptr || curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &code) != CURLE_OK || code == 0) {
    return "";
  }
  std::string text = std::system_category().message(static_cast<int>(code));
  // System messages may end in a full stop and a line break, which would split the caller's log
  // line: "Connection refused.\r\n" becomes ": connection refused".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' ||
                           text.back() == ' ')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text.empty() ? "" : ": " + text;
}

bool IsHttpUrl(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  char* scheme = nullptr;
  // A URL without a scheme would be guessed at by libcurl: it counts as
  // none of these.
  const bool parsed = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  std::string text = parsed && scheme != nullptr ? scheme : "";
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // curl_free accepts null, so a failed parse needs no branch of its own; `text` already holds a
  // copy of the scheme.
  curl_free(scheme);
  curl_url_cleanup(handle);
  return text == "http" || text == "https";
}

void SetTlsVerification(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes libcurl require that the certificate matches the host name; checking the peer alone
  // would accept a valid certificate issued for another host.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, SslOptionBits());
  const std::string ca_file = velmora::platform::Setting("VELMORA_CA_FILE");
  if (ca_file.empty()) {
    UseSystemCertificates(curl);
  } else {
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  }
}

std::shared_ptr<CURLSH> NewConnectionShare() {
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return nullptr;
  }
  // The deleter runs when the last holder lets go, so each transfer using the share must be
  // detached from it by then.
  return std::shared_ptr<CURLSH>(share, [](CURLSH* s) { curl_share_cleanup(s); });
}

std::string UrlOrigin(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return "";
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : origin) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  return origin;
}

}  // namespace ravud

namespace ravud {

std::string WithoutUserInfo(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return url;
  std::string result = url;
  char* user = nullptr;
  char* password = nullptr;
  char* text = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    const bool has_user = curl_url_get(handle, CURLUPART_USER, &user, 0) == CURLUE_OK;
    const bool has_password = curl_url_get(handle, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
    if ((has_user || has_password) && curl_url_set(handle, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      result = text;
    }
  }
  curl_free(user);
  curl_free(password);
  curl_free(text);
  curl_url_cleanup(handle);
  return result;
}

}  // namespace ravud

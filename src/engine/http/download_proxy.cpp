#include "engine/http/download_proxy.h"

#include <string_view>
#include <vector>

#include "platform/text.h"
#include "ravud/curl_options.h"

namespace velmora::engine {
namespace {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  std::string port;    // the scheme's default when the URL names none
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
  const std::string origin = ravud::UrlOrigin(url);  // "scheme://host:port", lower case
  const size_t scheme_end = origin.find("://");
  const size_t port_start = origin.rfind(':');
  if (scheme_end == std::string::npos || port_start <= scheme_end + 3) return std::nullopt;
  std::string host = origin.substr(scheme_end + 3, port_start - scheme_end - 3);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return UrlParts{origin.substr(0, scheme_end), host, origin.substr(port_start + 1)};
}

// Entries of a WinHTTP list: separated by ";" or white space.
std::vector<std::string> ListEntries(std::string_view list) {
  std::vector<std::string> entries;
  std::string current;
  for (char c : list) {
    if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) entries.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

// `pattern` with "*" for any run of characters, ignoring ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               platform::EqualsIgnoreCase(pattern.substr(p, 1), text.substr(t, 1))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Bypassed(std::string_view bypass_list, const UrlParts& url) {
  for (std::string entry : ListEntries(bypass_list)) {
    if (entry == "<local>") {
      if (url.host.find_first_of(".:") == std::string::npos) return true;
      continue;
    }
    // An entry may name the scheme it is for, and a port.
    if (const size_t sep = entry.find("://"); sep != std::string::npos) {
      if (!platform::EqualsIgnoreCase(entry.substr(0, sep), url.scheme)) continue;
      entry.erase(0, sep + 3);
    }
    const bool with_port = entry.find(':') != std::string::npos && entry.find("::") == std::string::npos;
    if (WildcardMatch(entry, with_port ? url.host + ":" + url.port : url.host)) return true;
  }
  return false;
}

// The list's proxy for the URL's scheme: an entry "scheme=..." for it, else
// the first entry for every scheme, else a SOCKS entry; "" when none fits.
std::string ProxyFromList(std::string_view proxy_list, const std::string& scheme) {
  std::string general, socks;
  for (const std::string& entry : ListEntries(proxy_list)) {
    const size_t eq = entry.find('=');
    const std::string server = eq == std::string::npos ? entry : entry.substr(eq + 1);
    if (server.empty()) continue;
    if (eq == std::string::npos) {
      if (general.empty()) general = server;
      continue;
    }
    const std::string for_scheme = platform::ToLowerAscii(entry.substr(0, eq));
    if (for_scheme == scheme) return server.find("://") == std::string::npos ? "http://" + server : server;
    if (for_scheme == "socks" && socks.empty()) socks = server;
  }
  if (!general.empty()) return general.find("://") == std::string::npos ? "http://" + general : general;
  // The system speaks SOCKS version 4 to a "socks=" proxy.
  if (!socks.empty()) return socks.find("://") == std::string::npos ? "socks4://" + socks : socks;
  return "";
}

std::string Choose(const UrlParts& url, std::string_view proxy_list, std::string_view bypass_list) {
  if (Bypassed(bypass_list, url)) return "";
  return ProxyFromList(proxy_list, url.scheme);
}

}  // namespace

std::string CurlProxyFor(const std::string& url, const SystemProxySettings& settings,
                         const AutoProxyLookup& lookup) {
  const std::optional<UrlParts> parts = SplitUrl(url);
  if (!parts) return "";
  if (!settings.default_proxy.empty()) {
    return Choose(*parts, settings.default_proxy, settings.default_bypass);
  }
  if ((settings.auto_detect || !settings.auto_config_url.empty()) && lookup) {
    if (const std::optional<AutoProxyAnswer> answer = lookup(url)) {
      return Choose(*parts, answer->proxy, answer->bypass);
    }
  }
  return Choose(*parts, settings.user_proxy, settings.user_bypass);
}

}  // namespace velmora::engine

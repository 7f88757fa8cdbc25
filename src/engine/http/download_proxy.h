#pragma once
// The proxy for the archive downloads. The manifest request goes through
// the system's HTTP service, which applies the system's proxy settings by
// itself; the downloads go through libcurl, which knows nothing of them on
// Windows. This reads the same settings and turns them into libcurl's proxy
// option, so that a network whose only way out is a proxy serves both.

#include <functional>
#include <optional>
#include <string>

namespace velmora::engine {

// The proxy settings in the system's own terms. Proxy lists are WinHTTP's
// format: entries "[scheme=][scheme://]host[:port]" separated by ";" or
// white space. Bypass lists: entries separated by ";" or white space, "*"
// as a wildcard, "<local>" for every host name without a dot.
struct SystemProxySettings {
  // WinHTTP's default configuration (what an administrator set for services).
  std::string default_proxy;
  std::string default_bypass;
  // The user's settings: automatic detection, a configuration script, a
  // fixed proxy with its bypass list.
  bool auto_detect = false;
  std::string auto_config_url;
  std::string user_proxy;
  std::string user_bypass;
};

// What automatic detection or the configuration script decided for a URL:
// nullopt when it found nothing (no script, script failed); an empty
// `proxy` means "direct".
struct AutoProxyAnswer {
  std::string proxy;
  std::string bypass;
};
using AutoProxyLookup = std::function<std::optional<AutoProxyAnswer>(const std::string& url)>;

// libcurl's proxy for `url` ("http://host:port", "socks4://host:port"), or
// "" for a direct connection. In order: WinHTTP's default configuration when
// it names a proxy; then, when the user asks for detection or a script, its
// answer; when that finds nothing, or the user asks for neither, the user's
// fixed proxy; else direct. A host on the bypass list that goes with the
// chosen proxy is reached directly.
std::string CurlProxyFor(const std::string& url, const SystemProxySettings& settings,
                         const AutoProxyLookup& lookup);

// The same from this machine's settings. On Linux always "": libcurl takes
// the standard proxy environment variables by itself.
std::string DownloadProxyFor(const std::string& url);

}  // namespace velmora::engine

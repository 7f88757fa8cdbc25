#pragma once
// The current user's proxy settings as WinHTTP reads them, and the proxy
// that automatic detection or a configuration script gives for one URL.
// Shared by the HTTP client and the downloads' proxy choice.

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>

namespace velmora::engine {

struct UserProxyConfig {
  bool auto_detect = false;
  std::wstring auto_config_url;
  std::wstring proxy;
  std::wstring bypass;

  bool automatic() const { return auto_detect || !auto_config_url.empty(); }
};

// nullopt when the settings cannot be read.
std::optional<UserProxyConfig> ReadUserProxyConfig();

// The answer of detection and the script for `url` (WinHttpGetProxyForUrl on
// `session`); nullopt when they find nothing. The strings are copies.
struct AutoProxy {
  DWORD access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring proxy;
  std::wstring bypass;
};
std::optional<AutoProxy> AskAutoProxy(HINTERNET session, const std::wstring& url, const UserProxyConfig& config);

// A string WinHTTP allocated, copied and freed.
std::wstring TakeWinHttpString(LPWSTR text);

}  // namespace velmora::engine

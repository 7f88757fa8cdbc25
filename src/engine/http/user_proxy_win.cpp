/*
 * Reads the current user's Windows proxy settings and, when they are automatic, asks WinHTTP which
 * proxy serves a given URL. ReadUserProxyConfig comes first and its result feeds AskAutoProxy;
 * strings WinHTTP allocates pass through TakeWinHttpString, which copies and frees them.
 */
#include "engine/http/user_proxy_win.h"

namespace velmora::engine {

// Takes ownership: the pointer is dead afterwards, so each string may be passed only once.
std::wstring TakeWinHttpString(LPWSTR text) {
  if (text == nullptr) return L"";
  std::wstring copy(text);
  GlobalFree(text);
  return copy;
}

std::optional<UserProxyConfig> ReadUserProxyConfig() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return std::nullopt;
  UserProxyConfig config;
  config.auto_detect = ie.fAutoDetect != FALSE;
  config.auto_config_url = TakeWinHttpString(ie.lpszAutoConfigUrl);
  config.proxy = TakeWinHttpString(ie.lpszProxy);
  config.bypass = TakeWinHttpString(ie.lpszProxyBypass);
  return config;
}

std::optional<AutoProxy> AskAutoProxy(HINTERNET session, const std::wstring& url, const UserProxyConfig& config) {
  if (!config.automatic()) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (config.auto_detect) {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // Detection and a script address can both be set, hence the "|=". The options borrow the address
  // from config.
  if (!config.auto_config_url.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config.auto_config_url.c_str();
  }
  // Lets WinHTTP answer a logon challenge with the user's credentials while fetching the script.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) return std::nullopt;
  AutoProxy answer;
  answer.access_type = info.dwAccessType;
  answer.proxy = TakeWinHttpString(info.lpszProxy);
  answer.bypass = TakeWinHttpString(info.lpszProxyBypass);
  return answer;
}

}  // namespace velmora::engine

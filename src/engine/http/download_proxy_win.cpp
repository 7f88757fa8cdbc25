/*
 * Gathers this machine's proxy settings, WinHTTP's default configuration and the user's own, and
 * lets CurlProxyFor choose among them. Detection and scripts need a WinHTTP session, so they sit
 * in a lookup that CurlProxyFor calls only when its order of precedence gets that far.
 */
#include "engine/http/download_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "engine/http/user_proxy_win.h"
#include "platform/text.h"

namespace velmora::engine {
namespace {

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};

SystemProxySettings ReadSettings() {
  SystemProxySettings settings;
  WINHTTP_PROXY_INFO fixed{};
  if (WinHttpGetDefaultProxyConfiguration(&fixed)) {
    // WinHTTP leaves both strings to the caller to free, so they are taken whatever the access
    // type; only a named proxy fills the settings.
    const std::wstring proxy = TakeWinHttpString(fixed.lpszProxy);
    const std::wstring bypass = TakeWinHttpString(fixed.lpszProxyBypass);
    if (fixed.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      settings.default_proxy = platform::WideToUtf8(proxy);
      settings.default_bypass = platform::WideToUtf8(bypass);
    }
  }
  if (const std::optional<UserProxyConfig> user = ReadUserProxyConfig()) {
    settings.auto_detect = user->auto_detect;
    settings.auto_config_url = platform::WideToUtf8(user->auto_config_url);
    settings.user_proxy = platform::WideToUtf8(user->proxy);
    settings.user_bypass = platform::WideToUtf8(user->bypass);
  }
  return settings;
}

}  // namespace

std::string DownloadProxyFor(const std::string& url) {
  const SystemProxySettings settings = ReadSettings();
  return CurlProxyFor(url, settings, [&settings](const std::string& for_url) -> std::optional<AutoProxyAnswer> {
    // The script is fetched and run by WinHTTP on a session of its own.
    std::unique_ptr<void, InternetCloser> session(
        WinHttpOpen(L"velmora_install", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::nullopt;
    UserProxyConfig config;
    config.auto_detect = settings.auto_detect;
    config.auto_config_url = platform::Utf8ToWide(settings.auto_config_url);
    const std::optional<AutoProxy> answer = AskAutoProxy(session.get(), platform::Utf8ToWide(for_url), config);
    if (!answer) return std::nullopt;
    // An answer with an empty proxy means direct and ends the search; the nullopt returned above
    // makes CurlProxyFor fall back to the user's fixed proxy instead.
    if (answer->access_type != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return AutoProxyAnswer{};
    return AutoProxyAnswer{platform::WideToUtf8(answer->proxy), platform::WideToUtf8(answer->bypass)};
  });
}

}  // namespace velmora::engine

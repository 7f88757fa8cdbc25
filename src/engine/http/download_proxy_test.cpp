/*
 * Checks how CurlProxyFor turns proxy settings into the string libcurl gets, one table row per
 * situation. Each row pairs a SystemProxySettings, built by one of the three helpers or left
 * empty, with a canned answer for automatic detection. The loop passes a fake lookup that returns
 * that answer, so neither WinHTTP nor a network is needed, and it counts the calls to pin down
 * when detection may run at all.
 */
#include "engine/http/download_proxy.h"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

// One configuration, one URL, and what libcurl must be given.
struct ProxyCase {
  const char* what;
  SystemProxySettings settings;
  std::optional<AutoProxyAnswer> auto_answer;  // what detection or the script finds
  const char* url;
  const char* expected;
};

SystemProxySettings User(const char* proxy, const char* bypass = "") {
  SystemProxySettings s;
  s.user_proxy = proxy;
  s.user_bypass = bypass;
  return s;
}

// A non-empty default proxy makes CurlProxyFor return before it looks at detection or the user's
// proxy, so rows built here must see no lookup.
SystemProxySettings Default(const char* proxy, const char* bypass = "") {
  SystemProxySettings s;
  s.default_proxy = proxy;
  s.default_bypass = bypass;
  return s;
}

// Either the flag or a non-empty script URL is enough to trigger the lookup; the fallback goes
// into the user's fixed proxy, which counts only when the lookup finds nothing.
SystemProxySettings Automatic(bool detect, const char* script, const char* fallback_proxy = "") {
  SystemProxySettings s = User(fallback_proxy);
  s.auto_detect = detect;
  s.auto_config_url = script;
  return s;
}

TEST(DownloadProxy, SystemSettingsBecomeLibcurlsProxy) {
  // The rows keep pointers into this string, so it must outlive them unchanged. It names no port
  // and is therefore matched as port 443: the bypass entry with :443 applies, the one with :8443
  // does not.
  const std::string url = "https://cdn.example.com/Velmora.7z";
  const ProxyCase cases[] = {
      {"nothing configured is direct", {}, std::nullopt, url.c_str(), ""},
      {"a fixed proxy for every scheme", User("proxy.corp:8080"), std::nullopt, url.c_str(),
       "http://proxy.corp:8080"},
      {"the entry for the URL's scheme wins", User("http=web:80;https=tls:3128"), std::nullopt, url.c_str(),
       "http://tls:3128"},
      {"plain http takes its own entry", User("http=web:80;https=tls:3128"), std::nullopt,
       "http://cdn.example.com/a.7z", "http://web:80"},
      {"entries only for other schemes leave this one direct", User("http=web:80;ftp=f:21"), std::nullopt,
       url.c_str(), ""},
      {"a SOCKS entry is SOCKS 4", User("socks=sox:1080"), std::nullopt, url.c_str(), "socks4://sox:1080"},
      {"a proxy given with its scheme keeps it", User("https=http://tls:3128"), std::nullopt, url.c_str(),
       "http://tls:3128"},
      {"white space separates entries as well", User("  http=web:80   https=tls:3128 "), std::nullopt,
       url.c_str(), "http://tls:3128"},
      {"the first of several general entries", User("one:1;two:2"), std::nullopt, url.c_str(), "http://one:1"},
      {"WinHTTP's default configuration comes first", Default("admin:8080"), std::nullopt, url.c_str(),
       "http://admin:8080"},
      // Bypass lists.
      {"a bypassed host goes direct", User("p:8080", "cdn.example.com"), std::nullopt, url.c_str(), ""},
      {"bypass entries ignore letter case", User("p:8080", "CDN.Example.COM"), std::nullopt, url.c_str(), ""},
      {"a wildcard suffix", User("p:8080", "*.example.com"), std::nullopt, url.c_str(), ""},
      {"a wildcard that does not match", User("p:8080", "*.example.org;10.*"), std::nullopt, url.c_str(),
       "http://p:8080"},
      {"an address range", User("p:8080", "intranet;10.*"), std::nullopt, "http://10.1.2.3/a.7z", ""},
      {"<local> is every name without a dot", User("p:8080", "<local>"), std::nullopt, "http://fileserver/a.7z",
       ""},
      {"<local> does not take dotted names", User("p:8080", "<local>"), std::nullopt, url.c_str(),
       "http://p:8080"},
      {"an entry for another scheme does not bypass", User("p:8080", "http://cdn.example.com"), std::nullopt,
       url.c_str(), "http://p:8080"},
      {"an entry with a port matches only that port", User("p:8080", "cdn.example.com:8443"), std::nullopt,
       url.c_str(), "http://p:8080"},
      {"the default port is the scheme's", User("p:8080", "cdn.example.com:443"), std::nullopt, url.c_str(), ""},
      {"an IPv6 address on the list", User("p:8080", "fe80::*"), std::nullopt, "http://[fe80::1]:8080/a.7z", ""},
      {"the default configuration's bypass list", Default("admin:8080", "*.example.com"), std::nullopt,
       url.c_str(), ""},
      // Detection and configuration scripts.
      {"the script's proxy", Automatic(false, "http://wpad/proxy.pac"), AutoProxyAnswer{"pac:3128", ""},
       url.c_str(), "http://pac:3128"},
      {"the script says direct", Automatic(true, "", "fixed:1"), AutoProxyAnswer{}, url.c_str(), ""},
      {"the script's bypass list", Automatic(true, ""), AutoProxyAnswer{"pac:3128", "*.example.com"},
       url.c_str(), ""},
      {"nothing detected falls back to the fixed proxy", Automatic(true, "", "fixed:1"), std::nullopt,
       url.c_str(), "http://fixed:1"},
      {"nothing detected and nothing fixed is direct", Automatic(true, ""), std::nullopt, url.c_str(), ""},
      {"a URL that cannot be parsed is direct", User("p:8080"), std::nullopt, "not a url", ""},
  };
  for (const ProxyCase& c : cases) {
    int lookups = 0;
    const AutoProxyLookup lookup = [&](const std::string& for_url) {
      ++lookups;
      // The lookup must receive the full URL, not just its origin, since a script may decide by
      // path.
      EXPECT_EQ(for_url, c.url) << c.what;
      return c.auto_answer;
    };
    EXPECT_EQ(CurlProxyFor(c.url, c.settings, lookup), c.expected) << c.what;
    const bool automatic = c.settings.default_proxy.empty() &&
                           (c.settings.auto_detect || !c.settings.auto_config_url.empty());
    // One call for a row that reaches detection; none when a default proxy answers first, nothing
    // automatic is set, or the URL fails to parse.
    EXPECT_EQ(lookups, automatic && std::string(c.url) != "not a url" ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace velmora::engine

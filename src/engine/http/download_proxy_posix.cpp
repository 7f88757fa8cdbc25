#include "engine/http/download_proxy.h"

namespace velmora::engine {

// libcurl reads http_proxy, https_proxy and no_proxy from the environment on
// its own; there is nothing else to follow.
std::string DownloadProxyFor(const std::string&) { return ""; }

}  // namespace velmora::engine

#pragma once
// Small helpers shared by the probe and the slices.

#include <map>
#include <string>

typedef void CURL;
struct curl_slist;

namespace ravud {

// One "Name: value" entry per header, in map order; null for an empty map.
curl_slist* BuildHeaderList(const std::map<std::string, std::string>& headers);
// Large receive buffers so that data arrives in few, big callbacks.
void SetTransferTuning(CURL* curl);
// Peer and host name always verified: against the CA file of the
// VELMORA_CA_FILE setting when it names one (test servers), else against the
// system's certificates.
void SetTlsVerification(CURL* curl);
// Makes libcurl verify against the system's own certificate store
// (system_certificates_posix.cpp, system_certificates_win.cpp).
void UseSystemCertificates(CURL* curl);
// "scheme://host:port" of a URL, lower case, with the scheme's default port
// filled in; empty when the URL cannot be parsed. Headers of the caller go
// only to the origin of the URL they were given with.
std::string UrlOrigin(const std::string& url);
// The URL without its user name and password, for what is stored on disk;
// the URL itself when it cannot be parsed or holds none.
std::string WithoutUserInfo(const std::string& url);
// Longest redirect chain followed before the probe gives up.
inline constexpr int kMaxRedirects = 30;

}  // namespace ravud

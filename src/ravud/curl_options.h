#pragma once
// Small helpers shared by the probe and the slices.

#include <map>
#include <memory>
#include <string>

typedef void CURL;
typedef void CURLSH;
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
// The CURLOPT_SSL_OPTIONS bits every handle gets (system_certificates_*.cpp):
// on Windows, revocation is checked but a revocation server that cannot be
// reached does not fail the download, as browsers do; elsewhere none.
long SslOptionBits();
// Only http and https, for the first request and for every redirect libcurl
// follows: a server's Location cannot make a handle speak another protocol
// (gopher, dict, telnet, ...) to another host. False when libcurl cannot be
// told so; the handle must not be used then.
bool RestrictToHttp(CURL* curl);
// ": <the system's text>" for the system error behind the last failure of
// `curl` (a refused connection, an unreachable network), lower case; empty
// when there was none.
std::string SystemErrorSuffix(CURL* curl);
// True for a URL whose scheme is http or https (case aside).
bool IsHttpUrl(const std::string& url);
// Makes libcurl verify against the system's own certificate store
// (system_certificates_posix.cpp, system_certificates_win.cpp).
void UseSystemCertificates(CURL* curl);
// "scheme://host:port" of a URL, lower case, with the scheme's default port
// filled in; empty when the URL cannot be parsed. Headers of the caller go
// only to the origin of the URL they were given with.
std::string UrlOrigin(const std::string& url);
// A share of libcurl's connection and name caches for the transfers of one
// download; null when libcurl cannot make one (each transfer then keeps its
// own cache). Released once no transfer uses it.
std::shared_ptr<CURLSH> NewConnectionShare();
// The URL without its user name and password, for what is stored on disk;
// the URL itself when it cannot be parsed or holds none.
std::string WithoutUserInfo(const std::string& url);
// Longest redirect chain followed before the probe gives up.
inline constexpr int kMaxRedirects = 30;

}  // namespace ravud

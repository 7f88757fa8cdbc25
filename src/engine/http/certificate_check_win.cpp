/*
 * Decides whether a server's certificate is acceptable, trusting the system's roots and, once
 * LoadExtraCa has succeeded, the roots from a PEM file as well. Verify first builds the chain and
 * judges its trust, then runs the system's TLS policy over the same chain for the host name and
 * the rest. Both methods return 0 for success and a system error code otherwise.
 */
#include "engine/http/certificate_check_win.h"

#include <winhttp.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/long_path.h"

namespace velmora::engine {
namespace {

struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT c) const { CertFreeCertificateChain(c); }
};

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// The chain's top certificate is one of the extra roots.
bool EndsInStore(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE store) {
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return false;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  // The elements run from the server's certificate up, so the last one is the top.
  PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // CERT_FIND_EXISTING looks for this exact certificate, so one that merely shares a root's name
  // does not count.
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                    CERT_FIND_EXISTING, top, nullptr);
  if (found == nullptr) return false;
  CertFreeCertificateContext(found);
  return true;
}

}  // namespace

CertificateCheck::~CertificateCheck() {
  if (extra_ != nullptr) CertCloseStore(extra_, 0);
}

// The store is built aside and kept in extra_ only when at least one certificate went in, so a
// failed load leaves extra_ as it was.
DWORD CertificateCheck::LoadExtraCa(const std::filesystem::path& ca_file) {
  std::ifstream in(platform::FileApiPath(ca_file), std::ios::binary);
  if (!in) return ERROR_FILE_NOT_FOUND;
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) return GetLastError();
  int added = 0;
  for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
    const size_t end = pem.find(kEnd, at);
    // A block without its end line finishes the search, keeping the certificates already added.
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    DWORD size = 0;
    // The first call only asks for the decoded size, which the buffer for the second needs. A
    // block that cannot be decoded is skipped, not fatal.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                             der.data(), &size, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      // A repeated certificate counts too, since adding with USE_EXISTING succeeds for one already
      // in the store.
      ++added;
    }
  }
  if (added == 0) {
    CertCloseStore(store, 0);
    return static_cast<DWORD>(CRYPT_E_NO_MATCH);
  }
  extra_ = store;
  return 0;
}

DWORD CertificateCheck::Verify(PCCERT_CONTEXT server, const std::wstring& host) const {
  if (server == nullptr) return ERROR_WINHTTP_SECURE_FAILURE;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  // The extra roots go in as additional certificates: the chain may end in
  // one of them, which the system then calls an untrusted root.
  if (!CertGetCertificateChain(nullptr, server, nullptr, extra_, &para, 0, nullptr, &raw)) {
    return ERROR_WINHTTP_SECURE_FAILURE;
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw);
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  DWORD ignore = 0;
  if (status != CERT_TRUST_NO_ERROR) {
    // The status is a set of bits, so equality demands that the untrusted root is the only
    // complaint. An extra root excuses nothing else: with a second error bit set, the chain is
    // refused here.
    const bool extra_root = extra_ != nullptr && status == CERT_TRUST_IS_UNTRUSTED_ROOT &&
                            EndsInStore(chain.get(), extra_);
    if (!extra_root) return ERROR_WINHTTP_SECURE_INVALID_CA;
    // Without this flag the policy check below would report the same unknown root again and undo
    // the exception just made.
    ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  }
  // Host name, dates and purpose, as for any TLS server.
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = ignore;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS result{};
  result.cbSize = sizeof result;
  // The call's own result tells only whether the check could be run; the verdict on the
  // certificate is in result.dwError.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &result)) {
    return ERROR_WINHTTP_SECURE_FAILURE;
  }
  // The cast matches the signed HRESULT constants of the cases, as dwError is unsigned.
  switch (static_cast<HRESULT>(result.dwError)) {
    case S_OK:
      return 0;
    case CERT_E_CN_NO_MATCH:
      return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
    case CERT_E_EXPIRED:
      return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    case CERT_E_UNTRUSTEDROOT:
      return ERROR_WINHTTP_SECURE_INVALID_CA;
    default:
      return ERROR_WINHTTP_SECURE_FAILURE;
  }
}

}  // namespace velmora::engine

#pragma once
// The server certificate check of the Windows HTTP client. WinHTTP verifies
// against the system's trusted roots only and takes no extra CA; so when a CA
// file is configured the client lets WinHTTP pass an unknown root and checks
// the server's chain here itself, before any body is sent or read. The check
// also runs without a CA file: a refusal never depends on how strict the
// system's own TLS layer happens to be.

#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::engine {

class CertificateCheck {
 public:
  CertificateCheck() = default;
  ~CertificateCheck();
  CertificateCheck(const CertificateCheck&) = delete;
  CertificateCheck& operator=(const CertificateCheck&) = delete;

  // Reads the PEM certificates of `ca_file` as extra trusted roots; the
  // system's error code when the file cannot be read or holds none.
  DWORD LoadExtraCa(const std::filesystem::path& ca_file);
  bool HasExtraCa() const { return extra_ != nullptr; }

  // 0 when `server` (the leaf the server presented) chains to a root the
  // system trusts or to one of the extra roots, and is valid for `host` and
  // now; else the WinHTTP code of the refusal.
  DWORD Verify(PCCERT_CONTEXT server, const std::wstring& host) const;

 private:
  HCERTSTORE extra_ = nullptr;
};

}  // namespace velmora::engine

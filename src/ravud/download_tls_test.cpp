// Downloads over TLS: the server's certificate is verified against the CA
// file that the VELMORA_CA_FILE setting names, host name included.
#include <gtest/gtest.h>

#include <filesystem>

#include "ravud/testing/download_fixture.h"
#include "support/test_certificates.h"

namespace ravud {
namespace {

namespace fs = std::filesystem;
namespace certificates = velmora::testing::certificates;
using testing::DownloadTest;
using velmora::testing::ReadFile;
using velmora::testing::SetEnv;
using velmora::testing::WriteFile;

// Runs real downloads against a local TLS server whose certificate each test picks, with the test
// CA as the trust anchor.
class TlsDownloadTest : public DownloadTest {
 protected:
  // The setting outlives the fixture, so it is overwritten here; otherwise later tests would still
  // point at this test's ca.pem.
  ~TlsDownloadTest() override { SetEnv("VELMORA_CA_FILE", ""); }

  // Serves a file over TLS with `certificate` and trusts the test CA.
  std::string ServeTls(const char* certificate, const char* key) {
    WriteFile(dir_ / "tls" / "server.pem", certificate);
    WriteFile(dir_ / "tls" / "server.key", key);
    WriteFile(dir_ / "tls" / "ca.pem", certificates::kCaCertificate);
    SetEnv("VELMORA_CA_FILE", (dir_ / "tls" / "ca.pem").string());
    // The PEM files are written before this call because the server is started with their paths.
    Serve("a.bin", 300000,
          {"--tls-cert=" + (dir_ / "tls" / "server.pem").string(),
           "--tls-key=" + (dir_ / "tls" / "server.key").string()});
    // The host is the literal address, so that is what the certificate has to match. The port is
    // read only after Serve() has started the server.
    return "https://127.0.0.1:" + std::to_string(server_->port()) + "/a.bin";
  }
};

TEST_F(TlsDownloadTest, CertificateSignedByTheCaForThisHostIsAccepted) {
  const std::string url = ServeTls(certificates::kLoopbackCertificate, certificates::kLoopbackKey);
  Ravud ravud;
  ravud.setThreadNum(2);
  // With two fixed slices the transfer requests, not just the probe, have to get through TLS.
  ravud.setSlicePolicy(FIXED_COUNT, 2);
  ASSERT_EQ(Run(ravud, url), SUCCESSED) << Verbose();
  EXPECT_TRUE(ReadFile(Target()) == content_);
  EXPECT_EQ(Gets(2).size(), 2u);
}

TEST_F(TlsDownloadTest, CertificatesTheCaDidNotSignForThisHostAreRefused) {
  // The first certificate has the wrong signer. The second has a valid signature, so only the host
  // name check can refuse it.
  const struct {
    const char* what;
    const char* certificate;
    const char* key;
  } cases[] = {
      {"self-signed, other host", certificates::kSelfSignedCertificate, certificates::kSelfSignedKey},
      {"signed by the CA, other host", certificates::kOtherHostCertificate, certificates::kOtherHostKey},
  };
  for (const auto& c : cases) {
    const std::string url = ServeTls(c.certificate, c.key);
    Ravud ravud;
    // Drops the previous case's output, so the error text searched for below must come from this
    // run.
    verbose_.clear();
    EXPECT_EQ(Run(ravud, url), FETCH_FILE_INFO_FAILED) << c.what << "\n" << Verbose();
    EXPECT_NE(Verbose().find("curl_easy_perform failed"), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists(Target())) << c.what;
    // The refusal comes before any request is sent.
    EXPECT_TRUE(server_->requests().empty()) << c.what;
    // The server goes first, then its request log, so the next case starts with an empty log for
    // the check above.
    server_.reset();
    fs::remove(dir_ / "requests.log");
  }
}

}  // namespace
}  // namespace ravud

// Test key pairs on Windows: BCrypt makes the key; the PEM files carry a
// public-key block and a PKCS #1 "RSA PRIVATE KEY", whose few DER elements
// are written here (Wine's crypt32 cannot encode a private key).
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <initializer_list>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/wire/test_keys.h"

namespace velmora::report::wire::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test key: ") + what + " failed");
}

// DER: a length, an element, and an INTEGER from big-endian bytes (leading
// zeros dropped, a zero byte added where the top bit would read as a sign).
Bytes Element(uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes length;
    for (size_t v = n; v; v >>= 8) length.insert(length.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes Integer(const uint8_t* be, size_t length) {
  while (length > 1 && *be == 0) ++be, --length;
  Bytes value;
  if (length == 0 || (*be & 0x80)) value.push_back(0);
  value.insert(value.end(), be, be + length);
  return Element(0x02, value);
}

Bytes Sequence(std::initializer_list<Bytes> parts) {
  Bytes contents;
  for (const auto& p : parts) contents.insert(contents.end(), p.begin(), p.end());
  return Element(0x30, contents);
}

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

void WritePem(const std::filesystem::path& path, const std::string& label, const Bytes& der) {
  DWORD size = 0;
  Check(CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), CRYPT_STRING_BASE64,
                             nullptr, &size),
        "base64");
  std::string base64(size, '\0');
  Check(CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), CRYPT_STRING_BASE64,
                             base64.data(), &size),
        "base64");
  base64.resize(size);
  std::ofstream out(path, std::ios::binary);
  out << "-----BEGIN " << label << "-----\n" << base64 << "-----END " << label << "-----\n";
  Check(static_cast<bool>(out), "write");
}

}  // namespace

std::unique_ptr<TestKeyPair> MakeTestKeyPair() {
  BCRYPT_ALG_HANDLE rsa = nullptr;
  Check(BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0)),
        "provider");
  BCRYPT_KEY_HANDLE key = nullptr;
  Check(BCRYPT_SUCCESS(BCryptGenerateKeyPair(rsa, &key, 1024, 0)) &&
            BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key, 0)),
        "generate");
  ULONG size = 0;
  Check(BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0, &size,
                                       0)),
        "export");
  Bytes full(size);
  Check(BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, full.data(), size,
                                       &size, 0)),
        "export");
  BCryptDestroyKey(key);
  BCryptCloseAlgorithmProvider(rsa, 0);

  BCRYPT_RSAKEY_BLOB head;
  std::memcpy(&head, full.data(), sizeof head);
  const uint8_t* p = full.data() + sizeof head;
  const uint8_t* exponent = p;
  const uint8_t* modulus = exponent + head.cbPublicExp;
  const uint8_t* prime1 = modulus + head.cbModulus;
  const uint8_t* prime2 = prime1 + head.cbPrime1;
  const uint8_t* exponent1 = prime2 + head.cbPrime2;
  const uint8_t* exponent2 = exponent1 + head.cbPrime1;
  const uint8_t* coefficient = exponent2 + head.cbPrime2;
  const uint8_t* private_exponent = coefficient + head.cbPrime1;
  const Bytes n = Integer(modulus, head.cbModulus);
  const Bytes e = Integer(exponent, head.cbPublicExp);
  const Bytes rsa_private =
      Sequence({Integer(nullptr, 0), n, e, Integer(private_exponent, head.cbModulus),
                Integer(prime1, head.cbPrime1), Integer(prime2, head.cbPrime2),
                Integer(exponent1, head.cbPrime1), Integer(exponent2, head.cbPrime2),
                Integer(coefficient, head.cbPrime1)});
  // SubjectPublicKeyInfo: rsaEncryption (1.2.840.113549.1.1.1) with NULL
  // parameters, then the RSAPublicKey as a bit string.
  const Bytes algorithm = Sequence({Element(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
                                                   0x01, 0x01}),
                                    Element(0x05, {})});
  Bytes bits{0x00};
  const Bytes rsa_public = Sequence({n, e});
  bits.insert(bits.end(), rsa_public.begin(), rsa_public.end());
  const Bytes public_info = Sequence({algorithm, Element(0x03, bits)});

  auto pair = std::make_unique<TestKeyPair>();
  const auto public_path = pair->dir / "service_public.pem";
  const auto private_path = pair->dir / "service_private.pem";
  WritePem(public_path, "PUBLIC KEY", public_info);
  WritePem(private_path, "RSA PRIVATE KEY", rsa_private);
  pair->public_path = Utf8(public_path);
  pair->private_path = Utf8(private_path);
  return pair;
}

}  // namespace velmora::report::wire::testing

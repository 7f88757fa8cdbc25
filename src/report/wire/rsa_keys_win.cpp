// RSA and base64 on Windows: crypt32 reads PEM text and the public-key
// structures, BCrypt holds the key and does the PKCS #1 v1.5 operations. The
// private key's few DER elements are read here (Wine's crypt32 gets them
// wrong), for the tests and tools that play the service.
#include "report/wire/rsa_keys.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <cstring>

#include "platform/long_path.h"

namespace velmora::report::wire {
namespace {

BCRYPT_ALG_HANDLE RsaProvider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_RSA_ALGORITHM, nullptr, 0))
               ? h
               : BCRYPT_ALG_HANDLE{};
  }();
  return provider;
}

std::optional<std::string> ReadTextFile(const std::string& utf8_path) {
  if (utf8_path.empty()) return std::nullopt;
  const std::filesystem::path path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8_path.data()), utf8_path.size()));
  std::ifstream in(platform::FileApiPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The DER bytes between "-----BEGIN <label>-----" and its end line.
std::optional<std::vector<uint8_t>> PemBody(const std::string& pem, const std::string& label) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const std::string end = "-----END " + label + "-----";
  const size_t from = pem.find(begin);
  if (from == std::string::npos) return std::nullopt;
  const size_t body = from + begin.size();
  const size_t to = pem.find(end, body);
  if (to == std::string::npos) return std::nullopt;
  const std::string base64 = pem.substr(body, to - body);
  DWORD size = 0;
  if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                            nullptr, &size, nullptr, nullptr) ||
      size == 0)
    return std::nullopt;
  std::vector<uint8_t> der(size);
  if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                            der.data(), &size, nullptr, nullptr))
    return std::nullopt;
  der.resize(size);
  return der;
}

// crypt32's decoder. The result is one allocation whose structures point
// into themselves, so it is kept whole until the caller is done.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
struct Decoded {
  std::unique_ptr<void, LocalFreer> data;
  DWORD size = 0;
  std::vector<uint8_t> bytes() const {
    const auto* p = static_cast<const uint8_t*>(data.get());
    return std::vector<uint8_t>(p, p + size);
  }
};

std::optional<Decoded> Decode(LPCSTR type, std::span<const uint8_t> der) {
  void* decoded = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, der.data(),
                           static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                           &decoded, &size))
    return std::nullopt;
  return Decoded{std::unique_ptr<void, LocalFreer>(decoded), size};
}

// One DER element: its tag and the bounds of its contents.
struct DerElement {
  uint8_t tag = 0;
  std::span<const uint8_t> contents;
  std::span<const uint8_t> rest;  // what follows the element
};

std::optional<DerElement> ReadDer(std::span<const uint8_t> der) {
  if (der.size() < 2) return std::nullopt;
  DerElement e;
  e.tag = der[0];
  size_t length = der[1], header = 2;
  if (length & 0x80) {
    const size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = (length << 8) | der[2 + i];
    header += bytes;
  }
  if (der.size() - header < length) return std::nullopt;
  e.contents = der.subspan(header, length);
  e.rest = der.subspan(header + length);
  return e;
}

// PKCS #8 PrivateKeyInfo: SEQUENCE { INTEGER, SEQUENCE algorithm, OCTET STRING
// key }; the octet string holds the PKCS #1 RSA key.
std::optional<std::vector<uint8_t>> RsaKeyFromPkcs8(std::span<const uint8_t> der) {
  const auto info = ReadDer(der);
  if (!info || info->tag != 0x30) return std::nullopt;
  const auto version = ReadDer(info->contents);
  if (!version || version->tag != 0x02) return std::nullopt;
  const auto algorithm = ReadDer(version->rest);
  if (!algorithm || algorithm->tag != 0x30) return std::nullopt;
  const auto key = ReadDer(algorithm->rest);
  if (!key || key->tag != 0x04) return std::nullopt;
  return std::vector<uint8_t>(key->contents.begin(), key->contents.end());
}

// crypt32 gives a public key as the legacy blob (BLOBHEADER, RSAPUBKEY, the
// modulus little-endian); BCrypt takes BCRYPT_RSAKEY_BLOB, big-endian.
std::optional<std::vector<uint8_t>> BcryptPublicBlob(const std::vector<uint8_t>& legacy) {
  constexpr size_t kHead = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (legacy.size() < kHead) return std::nullopt;
  RSAPUBKEY rsa;
  std::memcpy(&rsa, legacy.data() + sizeof(BLOBHEADER), sizeof rsa);
  const size_t modulus = rsa.bitlen / 8;
  if (modulus == 0 || legacy.size() < kHead + modulus) return std::nullopt;
  uint8_t exponent[4];
  for (int i = 0; i < 4; ++i) exponent[i] = static_cast<uint8_t>(rsa.pubexp >> (8 * (3 - i)));
  size_t skip = 0;
  while (skip < 3 && exponent[skip] == 0) ++skip;

  BCRYPT_RSAKEY_BLOB head{};
  head.Magic = BCRYPT_RSAPUBLIC_MAGIC;
  head.BitLength = rsa.bitlen;
  head.cbPublicExp = static_cast<ULONG>(4 - skip);
  head.cbModulus = static_cast<ULONG>(modulus);
  std::vector<uint8_t> blob(reinterpret_cast<uint8_t*>(&head),
                            reinterpret_cast<uint8_t*>(&head) + sizeof head);
  blob.insert(blob.end(), exponent + skip, exponent + 4);
  const auto first = legacy.begin() + static_cast<ptrdiff_t>(kHead);
  blob.insert(blob.end(), std::make_reverse_iterator(first + static_cast<ptrdiff_t>(modulus)),
              std::make_reverse_iterator(first));
  return blob;
}

BCRYPT_KEY_HANDLE Import(LPCWSTR blob_type, const std::vector<uint8_t>& blob) {
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!RsaProvider() ||
      !BCRYPT_SUCCESS(BCryptImportKeyPair(RsaProvider(), nullptr, blob_type, &key,
                                          const_cast<PUCHAR>(blob.data()),
                                          static_cast<ULONG>(blob.size()), 0)))
    return nullptr;
  return key;
}

// SubjectPublicKeyInfo -> the key's legacy PUBLICKEYBLOB -> BCrypt's blob.
BCRYPT_KEY_HANDLE ImportPublic(std::span<const uint8_t> der) {
  const auto decoded_info = Decode(X509_PUBLIC_KEY_INFO, der);
  if (!decoded_info) return nullptr;
  const auto* info = static_cast<const CERT_PUBLIC_KEY_INFO*>(decoded_info->data.get());
  if (!info->Algorithm.pszObjId || std::string(info->Algorithm.pszObjId) != szOID_RSA_RSA)
    return nullptr;
  const auto legacy = Decode(RSA_CSP_PUBLICKEYBLOB,
                             {info->PublicKey.pbData, info->PublicKey.cbData});
  if (!legacy) return nullptr;
  const auto blob = BcryptPublicBlob(legacy->bytes());
  return blob ? Import(BCRYPT_RSAPUBLIC_BLOB, *blob) : nullptr;
}

// PKCS #1 RSAPrivateKey: SEQUENCE { version, n, e, d, p, q, dp, dq, qinv }
// -> BCrypt's full private blob (big-endian numbers; those after q at the
// widths of the prime or modulus they go with).
BCRYPT_KEY_HANDLE ImportPrivate(std::span<const uint8_t> pkcs1) {
  const auto key = ReadDer(pkcs1);
  if (!key || key->tag != 0x30) return nullptr;
  std::span<const uint8_t> f[9];  // version, n, e, d, p, q, dp, dq, qinv
  std::span<const uint8_t> rest = key->contents;
  for (auto& field : f) {
    const auto e = ReadDer(rest);
    if (!e || e->tag != 0x02) return nullptr;
    field = e->contents;
    while (field.size() > 1 && field[0] == 0) field = field.subspan(1);  // sign byte
    rest = e->rest;
  }
  const auto &n = f[1], &e = f[2], &d = f[3], &p = f[4], &q = f[5];
  BCRYPT_RSAKEY_BLOB head{};
  head.Magic = BCRYPT_RSAFULLPRIVATE_MAGIC;
  head.BitLength = static_cast<ULONG>(n.size() * 8);
  head.cbPublicExp = static_cast<ULONG>(e.size());
  head.cbModulus = static_cast<ULONG>(n.size());
  head.cbPrime1 = static_cast<ULONG>(p.size());
  head.cbPrime2 = static_cast<ULONG>(q.size());
  std::vector<uint8_t> blob(reinterpret_cast<uint8_t*>(&head),
                            reinterpret_cast<uint8_t*>(&head) + sizeof head);
  auto put = [&](std::span<const uint8_t> value, size_t width) {
    if (value.size() > width) return false;
    blob.insert(blob.end(), width - value.size(), 0);
    blob.insert(blob.end(), value.begin(), value.end());
    return true;
  };
  if (!put(e, e.size()) || !put(n, n.size()) || !put(p, p.size()) || !put(q, q.size()) ||
      !put(f[6], p.size()) || !put(f[7], q.size()) || !put(f[8], p.size()) || !put(d, n.size()))
    return nullptr;
  return Import(BCRYPT_RSAFULLPRIVATE_BLOB, blob);
}

}  // namespace

struct RsaKey::Impl {
  explicit Impl(BCRYPT_KEY_HANDLE k) : key(k) {}
  ~Impl() { BCryptDestroyKey(key); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  BCRYPT_KEY_HANDLE key;
};

std::string Base64Encode(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), flags, nullptr, &size))
    return {};
  std::string out(size, '\0');
  if (!CryptBinaryToStringA(data.data(), static_cast<DWORD>(data.size()), flags, out.data(),
                            &size))
    return {};
  out.resize(size);  // without the terminating NUL
  return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  // crypt32 skips characters outside the alphabet; the wire wants whole,
  // valid base64 only.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const size_t padding = (text.back() == '=') + (text[text.size() - 2] == '=');
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return std::nullopt;
  }
  DWORD size = static_cast<DWORD>(text.size());
  std::vector<uint8_t> out(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            out.data(), &size, nullptr, nullptr))
    return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<RsaKey> RsaKey::LoadPublicPem(const std::string& path) {
  const auto pem = ReadTextFile(path);
  if (!pem) return std::nullopt;
  const auto der = PemBody(*pem, "PUBLIC KEY");
  if (!der) return std::nullopt;
  BCRYPT_KEY_HANDLE key = ImportPublic(*der);
  if (!key) return std::nullopt;
  return RsaKey(std::make_shared<const Impl>(key));
}

std::optional<RsaKey> RsaKey::LoadPrivatePem(const std::string& path) {
  const auto pem = ReadTextFile(path);
  if (!pem) return std::nullopt;
  std::optional<std::vector<uint8_t>> pkcs1;
  if (const auto pkcs8 = PemBody(*pem, "PRIVATE KEY"))
    pkcs1 = RsaKeyFromPkcs8(*pkcs8);
  else
    pkcs1 = PemBody(*pem, "RSA PRIVATE KEY");
  if (!pkcs1) return std::nullopt;
  BCRYPT_KEY_HANDLE key = ImportPrivate(*pkcs1);
  if (!key) return std::nullopt;
  return RsaKey(std::make_shared<const Impl>(key));
}

std::optional<std::string> RsaKey::Wrap(std::string_view plain) const {
  auto* in = reinterpret_cast<PUCHAR>(const_cast<char*>(plain.data()));
  ULONG size = 0;
  if (!BCRYPT_SUCCESS(BCryptEncrypt(impl_->key, in, static_cast<ULONG>(plain.size()), nullptr,
                                    nullptr, 0, nullptr, 0, &size, BCRYPT_PAD_PKCS1)))
    return std::nullopt;
  std::vector<uint8_t> out(size);
  if (!BCRYPT_SUCCESS(BCryptEncrypt(impl_->key, in, static_cast<ULONG>(plain.size()), nullptr,
                                    nullptr, 0, out.data(), size, &size, BCRYPT_PAD_PKCS1)))
    return std::nullopt;
  out.resize(size);
  return Base64Encode(out);
}

std::optional<std::string> RsaKey::Unwrap(std::string_view wrapped) const {
  auto cipher = Base64Decode(wrapped);
  if (!cipher) return std::nullopt;
  // The plain text is never longer than the cipher text (the modulus); the
  // buffer is given at that size at once, as Wine does not answer a size query.
  std::string out(cipher->size(), '\0');
  ULONG size = 0;
  if (!BCRYPT_SUCCESS(BCryptDecrypt(impl_->key, cipher->data(), static_cast<ULONG>(cipher->size()),
                                    nullptr, nullptr, 0, reinterpret_cast<PUCHAR>(out.data()),
                                    static_cast<ULONG>(out.size()), &size, BCRYPT_PAD_PKCS1)))
    return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace velmora::report::wire

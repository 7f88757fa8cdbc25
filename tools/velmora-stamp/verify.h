#pragma once
// Checks a stamped installer file the way its readers will: the installer
// (the record at the very end, its MD5, its JSON), the Windows loader (the
// header checksum) and Authenticode verifiers (the record inside the last
// certificate entry, after the signature's bytes, with the entries filling
// the certificate table that ends the file).

#include <string>
#include <string_view>

namespace velmora::stamp {

struct VerifyOutcome {
  bool ok = false;
  std::string error;    // the first check that failed
  std::string summary;  // what was found, when ok
};

VerifyOutcome VerifyStampedFile(std::string_view file);

}  // namespace velmora::stamp

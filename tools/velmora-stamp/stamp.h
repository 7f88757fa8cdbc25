#pragma once
// Writes a channel record onto the bytes of an installer file. A Windows PE
// file with a certificate table at its end gets the record inside that table
// (the security directory grows by the record's length, so the record follows
// the certificate entry); any other file gets it appended.

#include <string>
#include <string_view>

namespace velmora::stamp {

struct StampOutcome {
  bool ok = false;
  std::string error;  // why the file was refused
  bool placed_in_certificate_table = false;
  std::string bytes;  // the stamped file
};

// Stamps a copy of `file` (the whole file's bytes) with `json`. A file that
// already ends with a valid record is refused unless `replace`, which takes
// the old record out first.
StampOutcome StampFile(std::string_view file, std::string_view json, bool replace);

}  // namespace velmora::stamp

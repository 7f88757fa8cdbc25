#pragma once
// Why a download failed, in one line for stderr, from the downloader's own
// messages: the result's name alone does not tell a refused connection from
// a 404 or a full disk.

#include <string>
#include <vector>

#include "ravud/result.h"

class FailureReason {
 public:
  // Every message of the downloader, as it comes.
  void Note(const std::string& message);
  // The reason of a run that ended in `result`, naming the result; empty
  // for a success or a stop asked for.
  std::string Line(ravud::Result result) const;
  // The cause told by one message; empty when it tells none.
  static std::string CauseOf(const std::string& message);

 private:
  std::string cause_;         // the last cause told
  std::string last_message_;  // the last message, when none told a cause
};

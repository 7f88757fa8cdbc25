/*
 * Turns the downloader's stream of messages into one failure line. Note hands each message to
 * CauseOf, which matches fixed wording and returns a short cause or nothing. Line then joins the
 * result's name with the last cause kept, or with the last message if none told a cause. The match
 * is on literal text, so a message reworded in the downloader is no longer recognized here.
 */
#include "failure_reason.h"

#include <cstdlib>

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Strips any mix of line ends and full stops from the end: "404.\n" becomes "404". A message made
// of nothing else becomes empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return text;
}

// "C(TEXT)REST" after `marker`: libcurl's code, its text and the system's.
std::string TransferCause(const std::string& message, const std::string& marker) {
  const size_t at = message.find(marker);
  if (at == std::string::npos) return "";
  const std::string rest = Trimmed(message.substr(at + marker.size()));
  const long code = std::strtol(rest.c_str(), nullptr, 10);
  // The first '(' and the last ')' bound curl's text, so brackets inside it survive. "7(Couldn't
  // connect to server): connection refused" gives code 7 and "Couldn't connect to server:
  // connection refused"; without a pair the whole rest is kept.
  const size_t open = rest.find('(');
  const size_t close = rest.rfind(')');
  std::string text = open != std::string::npos && close != std::string::npos && close > open
                         ? rest.substr(open + 1, close - open - 1) + rest.substr(close + 1)
                         : rest;
  if (code == 28) return "time-out: " + text;  // CURLE_OPERATION_TIMEDOUT
  if (code == 7) return "cannot connect: " + text;  // CURLE_COULDNT_CONNECT
  if (code == 6) return "host not found: " + text;  // CURLE_COULDNT_RESOLVE_HOST
  return text;
}

}  // namespace

std::string FailureReason::CauseOf(const std::string& raw) {
  const std::string message = Trimmed(raw);
  if (StartsWith(message, "HTTP response code error, code: ")) {
    // 32 is the length of the prefix matched above; the two must change together.
    return "the server answered HTTP " + message.substr(32);
  }
  if (StartsWith(message, "curl_easy_perform failed, CURLcode: ")) {
    return TransferCause(message, "CURLcode: ");
  }
  if (StartsWith(message, "Slice<") && message.find("> download failed ") != std::string::npos) {
    return TransferCause(message, "> download failed ");
  }
  if (const size_t at = message.find("response is not the range asked for, code: ");
      at != std::string::npos) {
    // 43 is the length of the text searched for. strtol stops at the comma, so "403, range: -1--1"
    // gives 403.
    const long status = std::strtol(message.c_str() + at + 43, nullptr, 10);
    return "the server answered HTTP " + std::to_string(status) + " to a range request";
  }
  if (message.find("> response states a file of ") != std::string::npos) {
    return "the server's answers disagree on the file's size";
  }
  if (message.find("> response is of another version of the file") != std::string::npos) {
    return "the file changed on the server during the download";
  }
  if (message.find("no space left on device") != std::string::npos) return "the disk is full";
  if (StartsWith(message, "Create target file failed")) return message;
  if (StartsWith(message, "Too many redirects")) return message;
  if (StartsWith(message, "Redirect to a URL that is not http or https refused")) return message;
  if (StartsWith(message, "Hash check not pass")) return "the file's hash is not the one given";
  if (StartsWith(message, "The temp file was replaced")) return message;
  if (StartsWith(message, "The file's size is not proven")) return message;
  if (StartsWith(message, "Target is locked by another download")) return message;
  return "";
}

void FailureReason::Note(const std::string& message) {
  // A message without a cause leaves the earlier one standing, so a closing "Fetch file size
  // failed." does not hide the 404 before it.
  if (std::string cause = CauseOf(message); !cause.empty()) cause_ = std::move(cause);
  if (!Trimmed(message).empty()) last_message_ = Trimmed(message);
}

std::string FailureReason::Line(ravud::Result result) const {
  if (result == ravud::SUCCESSED || result == ravud::CANCELED) return "";
  const std::string why = !cause_.empty() ? cause_ : last_message_;
  return std::string("ravud-get: ") + ravud::GetResultString(result) + (why.empty() ? "" : ": " + why);
}

#pragma once
// What one answer of the server said about the bytes it carries, read once
// before its first byte is stored, and the record of the bytes a slice keeps
// from it.

#include <cstdint>
#include <string>

typedef void CURL;

namespace ravud {

struct ResponseFacts {
  // Only HTTP answers carry a status, a Content-Range and validators.
  bool http = false;
  long status = 0;
  // From Content-Range "bytes FIRST-LAST/TOTAL"; -1 when absent.
  int64_t first = -1;
  int64_t last = -1;
  // The size of the whole file as this answer states it: the Content-Range
  // total, or the Content-Length of a 200; -1 when it states none.
  int64_t total = -1;
  // The body's end is announced (a length, a chunked end, an HTTP/2 stream
  // end): an early close shows as an error instead of a short body.
  bool end_announced = false;
  // The body is encoded (Content-Encoding other than identity): its bytes
  // and its length are not the file's, and only a hash can tell whether
  // they are what the caller wants.
  bool encoded = false;
  std::string etag;
  std::string last_modified;
};

// Reads the facts of the answer `curl` is receiving (or has received).
ResponseFacts ReadResponseFacts(CURL* curl);

// Reads "bytes FIRST-LAST/TOTAL"; TOTAL "*" gives -1.
bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total);

// The bytes one accepted answer left in a slice.
struct Delivery {
  int64_t from = 0;   // file offset of its first byte
  int64_t bytes = 0;  // bytes of it the slice holds
  // The file size it stated (-1: none) and the validators it carried.
  int64_t total = -1;
  std::string etag;
  std::string last_modified;
  // Its status and range answered the request.
  bool matched = false;
  // It ended without error at the end it announced.
  bool clean = false;
  // Bytes a previous run kept (their answers were checked in that run).
  bool resumed = false;
};

}  // namespace ravud

#pragma once
// The component file server of the development server: HEAD and GET of the
// files in one folder, with byte ranges, redirect chains and switches that
// imitate faulty servers.
//
//   GET|HEAD /NAME                  the file ROOT/NAME
//   GET|HEAD /redirect/N/NAME       302 to /redirect/N-1/NAME ... then /NAME
//   GET|HEAD /loop/NAME             302 to itself, for ever
//   GET|HEAD /away/NAME             302 to BASE/NAME (with --redirect-to=BASE)
//
// Flags (ParseFileServerFlag):
//   --root=DIR                 folder to serve (required for the file routes)
//   --ignore-range             answer 200 with the whole file even when a Range is asked
//   --no-accept-ranges         send no Accept-Ranges header
//   --accept-ranges=VALUE      send "Accept-Ranges: VALUE" (e.g. NONE)
//   --no-length                send bodies chunked, without Content-Length
//   --redirect-length[=N]      redirect answers carry a body of the target file's
//                              length (or of N bytes)
//   --probe-status=CODE        answer HEAD with CODE (206 carries a Content-Range)
//   --refuse-head              answer HEAD with 405
//   --probe-delay-ms=N         wait N ms before answering HEAD
//   --drop-after=N             close the connection after N body bytes ...
//   --drop-times=K             ... for the first K GET bodies that reach N bytes (default 1)
//   --throttle=B               send at most B bytes per second per response
//   --uneven=RATE[*K][,...]    flows of uneven speed: the server numbers the
//                              connections in the order it first sees them,
//                              and connection n sends every body at entry
//                              n mod (number of entries) of the list, in bytes
//                              per second; "RATE*K" stands for K entries. A
//                              rate of 0 is a stalled flow: headers, then no
//                              body byte for 10 s, then the connection closes.
//                              Example: --uneven=1000000,8000000*4 makes one
//                              connection in five a slow one.
//   --silent-range=START[*K]   the first K GET answers (default 1) whose Range
//                              begins at byte START send their headers, then
//                              no body byte until that range is asked again
//                              (at most 60 s), then close the connection.
//                              Example: --silent-range=1000000 silences the
//                              first answer for "bytes=1000000-..."
//   --flip-bytes               invert every byte of every body
//   --empty-get                answer every GET with 200 and an empty body
//   --content-md5=VALUE        send "Content-MD5: VALUE"
//   --head-length=N            HEAD announces Content-Length N whatever the file holds
//   --etag                     send an ETag (from the file's size and modification
//                              time) and honour If-Range with it
//   --weak-etag                the same ETag marked weak (W/), which no If-Range matches
//   --last-modified            send Last-Modified and honour If-Range with it
//   --get-delay-ms=N           wait N ms before answering GET
//   --redirect-to=BASE         base URL (http://HOST:PORT) that /away/NAME points at
//   --log-header=NAME          add the value of request header NAME to each log line
//   --range-total=N            every Content-Range states a file of N bytes
//   --partial-without-range    a GET without Range gets 206 and the second half
//                              of the file
//   --endless-get              answer every GET with 200 and a body without end
//   --content-encoding=VALUE   GET answers say "Content-Encoding: VALUE" (the
//                              body stays the file's bytes); given again, each
//                              VALUE is a field of its own, in order
//   --range-overrun=N          206 bodies carry N bytes more than their Content-Range
//                              (with --no-length, so the body is chunked)
//   --length-no-space          serve from a bare server whose answers carry
//                              "Content-Length:N" (no space) and no ranges
//                              (raw_file_server.h)
//   --close-delimited          the same bare server, its answers without any
//                              length: the body ends when the connection closes

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "request_log.h"

namespace httplib {
class Server;
}

struct FileServerOptions {
  std::string root;
  bool ignore_range = false;
  bool send_accept_ranges = true;
  std::string accept_ranges = "bytes";
  bool no_length = false;
  bool redirect_length = false;
  int64_t redirect_body = -1;
  int probe_status = 0;
  bool refuse_head = false;
  int probe_delay_ms = 0;
  int64_t drop_after = -1;
  int drop_times = 1;
  int64_t throttle = 0;
  // Body bytes the server sends in all before every answer goes silent; -1: no limit.
  int64_t byte_budget = -1;
  std::vector<int64_t> uneven;
  // --silent-range: the Range start whose first `silent_times` answers go silent; -1: none.
  int64_t silent_start = -1;
  int silent_times = 1;
  bool flip_bytes = false;
  bool empty_get = false;
  std::string content_md5;
  bool length_no_space = false;
  int64_t head_length = -1;
  bool etag = false;
  bool weak_etag = false;
  int64_t range_total = -1;
  bool partial_without_range = false;
  bool endless_get = false;
  std::vector<std::string> content_encodings;
  int64_t range_overrun = 0;
  bool close_delimited = false;
  bool last_modified = false;
  int get_delay_ms = 0;
  std::string redirect_to;
  std::string log_header;
};

// True when `arg` is one of the flags above (stored in `options`).
bool ParseFileServerFlag(const std::string& arg, FileServerOptions& options);

// Mounts the file routes (a catch-all: register other routes first).
void RegisterFileRoutes(httplib::Server& server, const FileServerOptions& options, RequestLog& log);

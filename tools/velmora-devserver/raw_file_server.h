#pragma once
// A bare HTTP/1.1 file server for answers the HTTP library will not write:
// its Content-Length line has no space after the colon ("Content-Length:N"),
// which a strict client must not read as a length; or, with
// --close-delimited, there is no length at all and the body ends when the
// connection closes. No ranges; one request per connection. Same routes
// (/NAME) and request log as the file server.

#include "file_server.h"
#include "request_log.h"

// Listens on 127.0.0.1:port (0: a free one), prints "listening on
// 127.0.0.1:PORT" and serves until killed. Returns 1 when it cannot listen.
int RunRawFileServer(int port, const FileServerOptions& options, RequestLog& log);

#pragma once
// A hostile file server: every habit and misdeed drawn from one seed
// (fault_plan.h). It serves one file, /f, whose bytes it makes itself from
// the seed, and answers on two loopback ports: the first is the server the
// client is pointed at, the second stands for another host that redirects
// may lead to. Whatever reaches the other host carrying an Authorization
// header is noted as a leaked credential.
//
//   velmora-devserver --fault-seed=N [--port=N] [--log=FILE]
//
// Routes (first port):
//   GET|HEAD /f               the file, with this seed's habits and misdeeds
//   GET|HEAD /r/K/f           302 on to /r/K-1/f ... /f, each with a body of
//                             its own length; one hop may lead to the other port
//   GET /_fault/run/N         a new run begins (per-run counters start again;
//                             the file may change as the plan says)
//   GET /_fault/final         the file as the server serves it now
//   GET /_fault/report        "requests N", "gets N", "misdeeds N",
//                             "version N", then one "leak ..." line per leak
//   GET /_fault/plan          the plan, one habit per line
// The second port serves /f and /r/K/f the same way.

#include <cstdint>
#include <string>

#include "request_log.h"

struct FaultServerOptions {
  bool enabled = false;
  uint64_t seed = 0;
};

// True when `arg` is --fault-seed=N (stored in `options`).
bool ParseFaultServerFlag(const std::string& arg, FaultServerOptions& options);

// Prints "listening on 127.0.0.1:PORT" and serves until killed; 1 when it
// cannot listen.
int RunFaultServer(int port, const FaultServerOptions& options, RequestLog& log);

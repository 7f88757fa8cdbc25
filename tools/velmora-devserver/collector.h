#pragma once
// The reporting collector of velmora-devserver: flags and start-up. The
// service itself lives in report/wire/collector_service.h (link `report`).
//
//   --collector-port=N             listen on 127.0.0.1:N (0: any free port)
//   --collector-private-key=FILE   PEM private key matching the public key the
//                                  installer is given (VELMORA_REPORT_PUBLIC_KEY)
//   --collector-out=FILE           append one JSON line per received event
//   --collector-mode=MODE          accept | reject | empty | undecodable | random |
//                                  huge-length | close | hang | flood | trickle
//                                  (what each answers: CollectorMode)

#include <cstdint>
#include <string>

#include "report/wire/collector_service.h"

struct CollectorOptions {
  bool port_given = false;  // the collector runs only when --collector-port is given
  uint16_t port = 0;
  std::string private_key_path;
  std::string out_path;
  velmora::report::wire::CollectorMode mode = velmora::report::wire::CollectorMode::kAccept;
};

// True when `arg` is one of the --collector-* flags with a valid value (and
// stores it); false for any other argument or a bad value (which is explained
// on stderr).
bool ParseCollectorFlag(const std::string& arg, CollectorOptions& options);

// Starts the collector for the rest of the process and prints
// "collector listening on 127.0.0.1:PORT". False (explained on stderr) when
// the key cannot be read or the port cannot be bound.
bool StartCollector(const CollectorOptions& options);

#pragma once
// velmora-devserver's command line: every flag of every service, read into
// their options, with --help, --version and errors that name the flag.
//
// Each argument is checked against the flag table (command_line.cpp) first:
// an unknown name, a value given to a switch, a missing value and a value of
// the wrong form (a port that is not a number 0-65535, a count that is not a
// whole number) are refused there, naming the flag. The services' own parsers
// then store the value and may refuse it for reasons of their own (an unknown
// --update-fail mode, --max-connections=0); that too is a bad value of the
// named flag.

#include <string>
#include <vector>

#include "collector.h"
#include "fault_server.h"
#include "file_server.h"
#include "update_service.h"

struct ServerFlags {
  int port = 0;
  std::string log_path;
  std::string tls_cert;
  std::string tls_key;
  int max_connections = 0;  // 0: the library's default pool
};

struct DevserverArgs {
  enum class Action { kServe, kLaunch, kHelp, kVersion, kError };
  Action action = Action::kServe;
  std::string error;                  // kError: one line, without the program's name
  std::vector<std::string> warnings;  // kServe: things that run but are likely not meant
  ServerFlags server;
  FileServerOptions file;
  UpdateServiceOptions update;
  CollectorOptions collector;
  FaultServerOptions fault;
};

// Reads the arguments (without the program name). Looks at the file system
// only for the --root warning.
DevserverArgs ParseDevserverArgs(const std::vector<std::string>& args);

// The text --help prints: usage and every flag.
std::string DevserverHelp();

// "velmora-devserver VERSION", the build's one version.
std::string DevserverVersion();

// The flags the help lists, each with a value it accepts ("" for a switch),
// for tests that hold the help to what the parsers take.
struct DevserverFlagExample {
  std::string name;
  std::string example;
};
std::vector<DevserverFlagExample> DevserverFlagExamples();

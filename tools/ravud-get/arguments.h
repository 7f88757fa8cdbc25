#pragma once
// Command line of ravud-get.

#include <map>
#include <string>

struct Arguments {
  std::string url;
  std::string target;
  int threads = 1;
  int hash_type = -1;  // -1: no hash check
  std::string hash_value;
  int max_speed = -1;
  long long slice_size = 0;
  long long slice_count = 0;
  int expiry = -1;
  std::string proxy;
  std::map<std::string, std::string> headers;
  int cache_size = -1;  // bytes of memory cache for all slices; -1 keeps the default
  bool verbose = false;
  int connect_timeout_ms = -1;  // -1 keeps the default
  int low_speed = 0;            // 0 keeps the default floor; -1 turns it off
  int low_speed_time = -1;
  bool help = false;
  bool version = false;
};

extern const char kUsage[];
extern const char kHelp[];

// False with `error` set for a bad command line.
bool ParseArguments(int argc, char** argv, Arguments& args, std::string& error);

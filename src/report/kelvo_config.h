#pragma once
// Configuration handed to KelvoClient::InitSDK once at start-up.

#include <cstdint>
#include <string>

namespace velmora::report {

struct KelvoConfig {
  std::string app_key;        // application key of the reporting channel
  int32_t uploader_type = 1;  // 1 TCP, anything else HTTP (which never delivers)
  bool debug = false;         // SDK log on, debug application key in force
  std::string data_dir;       // host folder of the event database; "" = default folder
  bool use_storage = true;    // keep events in the SQLite store
  int32_t stop_wait_ms = 1000;
};

// The SDK's version text, sent with every event.
inline constexpr const char kSdkVersion[] = "1.1.2.1";

}  // namespace velmora::report

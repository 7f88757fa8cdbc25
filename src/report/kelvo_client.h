#pragma once
// The front door of the reporting SDK. Start-up configures it once (InitSDK,
// the common and the dynamic parameters); from then on any thread calls Report,
// which never touches the disk or the network: the event goes to the transport
// manager's incoming queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "report/kelvo_config.h"
#include "report/wire/upload.h"

namespace velmora::report {

using DynamicParamMap = std::map<std::string, std::function<std::string()>>;

// The parameters every event carries and the event sequence. KelvoClient keeps
// one for the process; tests make their own.
class EventParams {
 public:
  void SetCommon(const ParamMap& params);  // merges, values sanitised
  void SetDynamic(DynamicParamMap params);  // replaces
  const ParamMap& common() const { return common_; }

  // The event's map: its own parameters, then the common ones, then the SDK's
  // fields (event_time, event_code, seq, log_version, log_id, report_count),
  // then the dynamic ones; each step overwrites the keys of the earlier ones.
  ParamMap Build(const ParamMap& event_params, const std::string& event_code, int64_t time_ms);

 private:
  ParamMap common_;
  DynamicParamMap dynamic_;
  std::atomic<int64_t> seq_{0};
};

class KelvoClient {
 public:
  static void InitSDK(const KelvoConfig& config);
  static void set_common_params(const ParamMap& params);
  static void set_dynamic_params(const DynamicParamMap& params);
  static void Report(const std::string& event_code, const ParamMap& params);
  static ParamMap BuildEventParams(const ParamMap& params, const std::string& event_code,
                                   int64_t time_ms);
  static std::string SanitizeUtf8(std::string_view text);

  // The settings copied by InitSDK, app_key being the key in force.
  static KelvoConfig Config();
  static const ParamMap& CommonParams();
};

}  // namespace velmora::report

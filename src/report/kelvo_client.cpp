/*
 * Builds an event's parameter map and hands it to the transport manager's queue. One
 * function-local static holds the configuration, the common and dynamic parameters and the
 * sequence counter for the whole process. InitSDK stores the configuration and starts the manager,
 * the two setters fill the parameters, and Report then checks the event code, builds the map and
 * enqueues it. The mutex guards the configuration alone, so the setters belong to start-up, before
 * other threads report.
 */
#include "report/kelvo_client.h"

#include <chrono>
#include <mutex>

#include "platform/settings.h"
#include "report/ansi_text.h"
#include "report/device_guid.h"
#include "report/sdk_log.h"
#include "report/transport_mgr.h"
#include "sysinfo/system_info.h"

namespace velmora::report {
namespace {

struct ClientState {
  std::mutex config_mutex;
  KelvoConfig config;
  EventParams params;
};

// Made on the first call; C++ lets only one thread run that initialisation.
ClientState& State() {
  static ClientState state;
  return state;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Digits are read up to the first other character, so "9000x" gives 9000. Empty or non-numeric
// text throws and "70000" is out of range; both end at 8081.
uint16_t ReportPort() {
  const std::string text = platform::Setting("VELMORA_REPORT_PORT");
  try {
    const int port = std::stoi(text);
    if (port > 0 && port < 65536) return static_cast<uint16_t>(port);
  } catch (const std::exception&) {
  }
  return 8081;
}

}  // namespace

void EventParams::SetCommon(const ParamMap& params) {
  for (const auto& [key, value] : params) common_[key] = report::SanitizeUtf8(value);
}

void EventParams::SetDynamic(DynamicParamMap params) { dynamic_ = std::move(params); }

ParamMap EventParams::Build(const ParamMap& event_params, const std::string& event_code,
                            int64_t time_ms) {
  ParamMap map;
  for (const auto& [key, value] : event_params) map[key] = report::SanitizeUtf8(value);
  // SetCommon has already sanitised these values, so they are copied as they are.
  for (const auto& [key, value] : common_) map[key] = value;
  map["event_time"] = std::to_string(time_ms);
  map["event_code"] = event_code;
  // The number is used up even when a dynamic "seq" replaces it below.
  map["seq"] = std::to_string(seq_.fetch_add(1));
  map["log_version"] = kSdkVersion;
  map["log_id"] = sysinfo::NewGuidText();
  map["report_count"] = std::to_string(0);  // a literal here trips a GCC 12 -Wrestrict false alarm at -O3
  // An empty function throws std::bad_function_call, which passes through Report to its caller.
  for (const auto& [key, fn] : dynamic_) map[key] = report::SanitizeUtf8(fn());
  return map;
}

void KelvoClient::InitSDK(const KelvoConfig& config) {
  ClientState& s = State();
  KelvoConfig in_force = config;
  if (config.debug) in_force.app_key = platform::Setting("VELMORA_DEBUG_APP_KEY");
  kelvo::SetLogging(config.debug);
  {
    std::lock_guard lock(s.config_mutex);
    s.config = in_force;
  }
  TransportSettings t;
  t.app_key = in_force.app_key;
  t.uploader_type = in_force.uploader_type;
  t.data_dir = in_force.data_dir;
  t.use_storage = in_force.use_storage;
  t.stop_wait_ms = in_force.stop_wait_ms;
  t.host = platform::Setting("VELMORA_REPORT_HOST");
  t.port = ReportPort();
  TransportMgr& mgr = TransportMgr::Instance();
  mgr.Configure(std::move(t));
  mgr.Start();
  KELVO_LOG(kInfo, "KelvoClient::InitSDK", "sdk init debug:{}, db path:{}",
            config.debug ? "true" : "false", in_force.data_dir);
}

void KelvoClient::set_common_params(const ParamMap& params) {
  EventParams& p = State().params;
  p.SetCommon(params);
  // Checked after the merge, so an A3 supplied now or earlier stays and the at() below finds the
  // key.
  if (!p.common().count("A3")) p.SetCommon({{"A3", GetDeviceGuid()}});
  KELVO_LOG(kInfo, "KelvoClient::set_common_params", "Live Debug Device Id: {}",
            p.common().at("A3"));
}

void KelvoClient::set_dynamic_params(const DynamicParamMap& params) {
  State().params.SetDynamic(params);
}

ParamMap KelvoClient::BuildEventParams(const ParamMap& params, const std::string& event_code,
                                       int64_t time_ms) {
  return State().params.Build(params, event_code, time_ms);
}

void KelvoClient::Report(const std::string& event_code, const ParamMap& params) {
  // Read once, so the map's event_time and the queued event's time agree.
  const int64_t t = NowMs();
  TransportMgr& mgr = TransportMgr::Instance();
  // Comes before the map is built, so a refused event uses up no sequence number.
  if (!CanPack(event_code)) {
    KELVO_LOG(kError, "KelvoClient::Report", "MakeKelvoRequest FAILED. event_code: {}",
              event_code);
    return;
  }
  // The manager thread packs the event (and drops it with the same Error line
  // should packing still fail); the caller pays only for the event's map.
  mgr.Enqueue(ReportedEvent{event_code, FlatParams(BuildEventParams(params, event_code, t)), t});
}

std::string KelvoClient::SanitizeUtf8(std::string_view text) { return report::SanitizeUtf8(text); }

KelvoConfig KelvoClient::Config() {
  std::lock_guard lock(State().config_mutex);
  return State().config;
}

const ParamMap& KelvoClient::CommonParams() { return State().params.common(); }

}  // namespace velmora::report

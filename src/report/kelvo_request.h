#pragma once
// One queued event: its parameters, the packed upload and the attempt count.

#include <cstdint>
#include <memory>
#include <string>

#include "report/wire/upload.h"

namespace velmora::report {

class TransportMgr;

class KelvoRequest : public std::enable_shared_from_this<KelvoRequest> {
 public:
  // Packs the body at once (MakeKelvoRequest).
  KelvoRequest(std::string app_key, std::string event_code, ParamMap params,
               std::shared_ptr<KelvoUploader> uploader);
  // Without packing or uploader, for an event that goes straight to the store:
  // a stored row is packed again when it is loaded.
  struct Unpacked {};
  KelvoRequest(Unpacked, std::string app_key, std::string event_code, ParamMap params);

  // Up to three packing attempts; the body is empty when all fail. An event
  // too long for one upload frame has its longest values cut to fit
  // (fit_to_frame.h), in `params` too, so that the store keeps what is sent.
  bool Pack();
  // One upload attempt on a worker; hands itself back to `mgr` as succeeded or failed.
  void Run(TransportMgr& mgr, const std::string& host, uint16_t port);
  // True when the answer counts as delivered: it decodes as an answer whose
  // result is not -1. An empty or undecodable answer is a failed attempt.
  bool ParseResponse(const Bytes& answer) const;

  int64_t id = 0;
  int64_t event_time = 0;
  uint32_t report_count = 0;
  int32_t priority = 0;
  std::string event_code;
  Bytes body;
  ParamMap params;
  std::shared_ptr<KelvoUploader> uploader;

 private:
  std::string app_key_;
};

using RequestPtr = std::shared_ptr<KelvoRequest>;

namespace utils {
// "<tag>, event_code=..., log_id=..., event_time=..., report_count=N" at Info.
void LogRequest(const char* tag, const KelvoRequest& request);
}  // namespace utils

}  // namespace velmora::report

#include "report/kelvo_request.h"

#include "report/fit_to_frame.h"
#include "report/sdk_log.h"
#include "report/transport_mgr.h"

namespace velmora::report {

KelvoRequest::KelvoRequest(std::string app_key, std::string code, ParamMap p,
                           std::shared_ptr<KelvoUploader> up)
    : event_code(std::move(code)),
      params(std::move(p)),
      uploader(std::move(up)),
      app_key_(std::move(app_key)) {
  Pack();
}

KelvoRequest::KelvoRequest(Unpacked, std::string app_key, std::string code, ParamMap p)
    : event_code(std::move(code)), params(std::move(p)), app_key_(std::move(app_key)) {}

bool KelvoRequest::Pack() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    FitResult packed = PackEventToFit(app_key_, event_code, params);
    if (packed.frame) {
      body = std::move(*packed.frame);
      if (!packed.cut.empty()) {
        KELVO_LOG(kWarn, "MakeKelvoRequest",
                  "event too long for one upload frame, parameters cut to fit. event_code: {}, "
                  "log_id: {}, cut: {}",
                  event_code, params["log_id"], CutListText(packed.cut));
      }
      return true;
    }
    if (packed.too_long) {
      // Its keys or its own fields alone are too long: no attempt can help.
      KELVO_LOG(kError, "MakeKelvoRequest",
                "event too long for one upload frame even with every value cut. event_code: {}",
                event_code);
      break;
    }
  }
  body.clear();
  return false;
}

void KelvoRequest::Run(TransportMgr& mgr, const std::string& host, uint16_t port) {
  ++report_count;
  bool delivered = false;
  if (body.empty() || !uploader) {
    utils::LogRequest("Run_Request: [valid]", *this);
  } else {
    utils::LogRequest("Run_Request", *this);
    Bytes answer;
    if (!uploader->Upload(host, port, body, answer)) {
      utils::LogRequest("DoRequest_Failed", *this);
    } else {
      delivered = ParseResponse(answer);
    }
  }
  if (delivered)
    mgr.RequestSucceed(shared_from_this());
  else
    mgr.RequestFailed(shared_from_this());
}

bool KelvoRequest::ParseResponse(const Bytes& answer) const {
  // Only an answer the service could have made says it took the event. A
  // service that closes without a word, or sends bytes that are no answer,
  // may have dropped it: deleting the event then would lose it unseen.
  if (answer.empty()) {
    utils::LogRequest("Reponse_Empty_As_Failure", *this);
    return false;
  }
  if (auto result = DecodeAnswer(answer)) return *result != -1;
  utils::LogRequest("Reponse_Parse_Failed_As_Failure", *this);
  return false;
}

namespace utils {

void LogRequest(const char* tag, const KelvoRequest& r) {
  auto param = [&](const char* key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? std::string() : it->second;
  };
  KELVO_LOG(kInfo, "utils::LogRequest", "{}, event_code={}, log_id={}, event_time={}, report_count={}",
            tag, r.event_code, param("log_id"), param("event_time"), r.report_count);
}

}  // namespace utils
}  // namespace velmora::report

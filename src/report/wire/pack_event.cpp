/*
 * Packs one event into an upload frame: a request holding a single record is encoded and sealed
 * with the session key, then joined with the header that carries the wrapped key, and framed.
 * PackEvent supplies the process's key and the current time; PackEventWith passes on just the
 * frame from PackEventChecked. CanPack tests the event code and key beforehand, without packing.
 */
#include "report/wire/pack_event.h"

#include <chrono>

#include "report/wire/aes_cbc.h"
#include "report/wire/frame.h"
#include "report/wire/packages.h"
#include "report/wire/sealed_body.h"

namespace velmora::report {
namespace wire {

TextPairs UploadHeader(const std::string& wrapped_key) {
  return {{"sdk_platform", "2"}, {"encr_type", "rsapost"},   {"version", "v2"},
          {"cmd", "request_v2"}, {"kel_key", wrapped_key}, {"lyx_version", "3.0"},
          {"TYPE_COMPRESS", "2"}};
}

// The fraction of a second is cut off: 1700000000987 ms becomes 1700000000000.
int64_t PackingTimeMs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole seconds times 1000, as the service expects the packing time.
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() * 1000;
}

PackResult PackEventChecked(const SessionKey& key, int64_t time_ms, const std::string& app_key,
                            const std::string& event_code, const ParamMap& params) {
  // An empty result with the flag unset covers a missing event code, an unusable key and a failed
  // seal alike.
  if (event_code.empty() || !key.usable()) return {};
  EventRecord record;
  record.event_code = event_code;
  record.params.assign(params.begin(), params.end());
  record.time_ms = time_ms;
  RequestPackage request;
  request.app_key = app_key;
  request.events.push_back(std::move(record));
  auto sealed = SealBody(key.key, EncodeRequestPackage(request));
  if (!sealed) return {};
  const SocketRequestPackage outer{UploadHeader(key.wrapped), std::move(*sealed)};
  const ByteVector package = EncodeSocketRequest(outer);
  // WrapFrame refuses the same sizes, but testing here lets the caller tell an oversized event
  // from other failures. The limit of 65531 bytes applies to the header and sealed body together,
  // as encoded.
  if (package.size() > kMaxFramedPackage) return {std::nullopt, true};
  return {WrapFrame(package), false};
}

std::optional<Bytes> PackEventWith(const SessionKey& key, int64_t time_ms,
                                   const std::string& app_key, const std::string& event_code,
                                   const ParamMap& params) {
  return PackEventChecked(key, time_ms, app_key, event_code, params).frame;
}

}  // namespace wire

std::optional<Bytes> PackEvent(const std::string& app_key, const std::string& event_code,
                               const ParamMap& params) {
  return wire::PackEventWith(wire::ProcessSessionKey(), wire::PackingTimeMs(), app_key,
                             event_code, params);
}

bool CanPack(const std::string& event_code) {
  return !event_code.empty() && wire::ProcessSessionKey().usable();
}

// The deflate state is thread_local, so the call helps only the thread that makes it.
void PreparePackingThread() {
  // Sealing an empty body under a throwaway key runs every per-thread step of
  // packing (compression, padding, cipher) once; the result is not wanted.
  static constexpr uint8_t kNothing[1] = {};
  (void)wire::SealBody(std::string(wire::kAesBlock, '0'), std::span(kNothing, 0));
}

}  // namespace velmora::report

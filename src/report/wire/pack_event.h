#pragma once
// Packing one event into an upload frame with an explicit session key and
// packing time; PackEvent (upload.h) uses the process's key and the clock.

#include <cstdint>
#include <optional>
#include <string>

#include "report/wire/session_key.h"
#include "report/wire/tagged_writer.h"
#include "report/wire/upload.h"

namespace velmora::report::wire {

// The header of every upload, in the order it is sent.
TextPairs UploadHeader(const std::string& wrapped_key);

// Now, as the packing time of an upload: whole seconds, in milliseconds.
int64_t PackingTimeMs();

// The frame, or why there is none: `too_long` when the package is more than
// the frame's 16-bit length can describe (cutting the parameters can help),
// otherwise an empty event code, an unusable key, a compression or cipher
// failure (nothing about the event can help).
struct PackResult {
  std::optional<Bytes> frame;
  bool too_long = false;
};
PackResult PackEventChecked(const SessionKey& key, int64_t time_ms, const std::string& app_key,
                            const std::string& event_code, const ParamMap& params);

// PackEventChecked's frame alone.
std::optional<Bytes> PackEventWith(const SessionKey& key, int64_t time_ms,
                                   const std::string& app_key, const std::string& event_code,
                                   const ParamMap& params);

}  // namespace velmora::report::wire

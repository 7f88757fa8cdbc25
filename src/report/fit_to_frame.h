#pragma once
// An event too long for one upload frame (the frame's 16-bit length) is cut
// to fit rather than dropped: the service still learns that it happened, with
// as much of each parameter as the frame can carry, and that it was cut.
//
// Every parameter value longer than a cap is cut to the cap, at a character
// boundary (never inside a UTF-8 sequence), and ends in "…"; the cap is the
// largest that lets the packed event fit. The event's own fields (event_time,
// event_code, seq, log_version, log_id, report_count) are never cut. The
// parameter "truncated_params" then lists each cut parameter with its
// original size in bytes: "name:120000,detail:70000".

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/wire/upload.h"

namespace velmora::report {

inline constexpr char kCutListKey[] = "truncated_params";
inline constexpr char kCutEnd[] = "\xE2\x80\xA6";  // "…"

// One packing of a parameter map: the frame, or whether it was too long.
struct FitAttempt {
  std::optional<Bytes> frame;
  bool too_long = false;
};
using PackParams = std::function<FitAttempt(const ParamMap&)>;

struct CutParam {
  std::string name;
  size_t original_bytes = 0;
};

struct FitResult {
  std::optional<Bytes> frame;
  // No frame because the event is too long even with every value cut (its
  // keys or its own fields alone are too long), not because packing failed.
  bool too_long = false;
  std::vector<CutParam> cut;  // in key order; empty when nothing was cut
};

// The longest prefix of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t max_bytes);

// "name:120000,detail:70000".
std::string CutListText(const std::vector<CutParam>& cut);

// Packs `params` with `pack`; when too long, cuts them as above until they
// fit. `params` becomes what was packed (unchanged when nothing was cut or
// when no frame came out).
FitResult FitToFrame(const PackParams& pack, ParamMap& params);

// FitToFrame with the process's session key (PackEvent's packing).
FitResult PackEventToFit(const std::string& app_key, const std::string& event_code,
                         ParamMap& params);

}  // namespace velmora::report

#include "report/fit_to_frame.h"

#include <algorithm>
#include <array>
#include <map>

#include "report/wire/pack_event.h"

namespace velmora::report {
namespace {

constexpr std::array<std::string_view, 6> kOwnFields = {"event_time",  "event_code", "seq",
                                                        "log_version", "log_id",
                                                        "report_count"};

bool NeverCut(std::string_view key) {
  return key == kCutListKey || std::find(kOwnFields.begin(), kOwnFields.end(), key) != kOwnFields.end();
}

// The sizes a list from an earlier cut gives (a repacked event keeps the
// sizes its parameters had before they were first cut).
std::map<std::string, size_t, std::less<>> EarlierSizes(const ParamMap& params) {
  std::map<std::string, size_t, std::less<>> sizes;
  const auto it = params.find(kCutListKey);
  if (it == params.end()) return sizes;
  std::string_view rest = it->second;
  while (!rest.empty()) {
    const size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view item = rest.substr(0, comma);
    const size_t colon = item.rfind(':');
    if (colon != std::string_view::npos) {
      size_t n = 0;
      bool digits = colon + 1 < item.size();
      for (char c : item.substr(colon + 1)) {
        if (c < '0' || c > '9') digits = false;
        else n = n * 10 + static_cast<size_t>(c - '0');
      }
      if (digits) sizes.emplace(std::string(item.substr(0, colon)), n);
    }
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return sizes;
}

// Every value past `cap` bytes cut to `cap` bytes, "…" included.
ParamMap CutTo(const ParamMap& params, size_t cap, std::vector<CutParam>& cut) {
  const auto earlier = EarlierSizes(params);
  constexpr size_t kEnd = sizeof(kCutEnd) - 1;
  ParamMap out = params;
  cut.clear();
  for (auto& [key, value] : out) {
    if (NeverCut(key) || value.size() <= cap) continue;
    const auto before = earlier.find(key);
    cut.push_back({key, before == earlier.end() ? value.size() : before->second});
    value = std::string(Utf8Prefix(value, cap > kEnd ? cap - kEnd : 0)) + kCutEnd;
  }
  // Parameters cut by an earlier packing and not cut again stay listed.
  for (const auto& [key, size] : earlier) {
    const bool again = std::any_of(cut.begin(), cut.end(), [&](const CutParam& c) { return c.name == key; });
    if (!again && out.count(key)) cut.push_back({key, size});
  }
  std::sort(cut.begin(), cut.end(), [](const CutParam& a, const CutParam& b) { return a.name < b.name; });
  if (!cut.empty()) out[kCutListKey] = CutListText(cut);
  return out;
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Back to the first byte of the sequence the cut falls in (a continuation
  // byte is 10xxxxxx): that sequence goes whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string CutListText(const std::vector<CutParam>& cut) {
  std::string text;
  for (const auto& c : cut) {
    if (!text.empty()) text += ',';
    text += c.name + ':' + std::to_string(c.original_bytes);
  }
  return text;
}

FitResult FitToFrame(const PackParams& pack, ParamMap& params) {
  FitAttempt whole = pack(params);
  if (whole.frame || !whole.too_long) return {std::move(whole.frame), false, {}};

  // Invariant of the search: a cap of `fits` packs, one of `too_long` does
  // not. The longest value as the cap cuts nothing: that is the event as it
  // came, which did not fit.
  size_t too_long = 0;
  for (const auto& [key, value] : params)
    if (!NeverCut(key)) too_long = std::max(too_long, value.size());
  FitResult best;
  ParamMap best_params = CutTo(params, 0, best.cut);
  FitAttempt attempt = pack(best_params);
  if (!attempt.frame) return {std::nullopt, attempt.too_long, {}};
  best.frame = std::move(attempt.frame);
  size_t fits = 0;
  std::vector<CutParam> cut;
  while (too_long - fits > 1) {
    const size_t cap = fits + (too_long - fits) / 2;
    ParamMap trial = CutTo(params, cap, cut);
    attempt = pack(trial);
    if (attempt.frame) {
      fits = cap;
      best.frame = std::move(attempt.frame);
      best.cut = cut;
      best_params = std::move(trial);
    } else if (attempt.too_long) {
      too_long = cap;
    } else {
      return {};  // packing itself failed: no frame either way
    }
  }
  params = std::move(best_params);
  return best;
}

FitResult PackEventToFit(const std::string& app_key, const std::string& event_code,
                         ParamMap& params) {
  const int64_t time_ms = wire::PackingTimeMs();
  const wire::SessionKey& key = wire::ProcessSessionKey();
  return FitToFrame(
      [&](const ParamMap& p) {
        auto packed = wire::PackEventChecked(key, time_ms, app_key, event_code, p);
        return FitAttempt{std::move(packed.frame), packed.too_long};
      },
      params);
}

}  // namespace velmora::report

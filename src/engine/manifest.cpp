#include "engine/manifest.h"

#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace velmora::engine {
namespace {

using nlohmann::json;

bool ReadSize(const json& value, uint64_t& size) {
  if (value.is_number_unsigned()) {
    size = value.get<uint64_t>();
    return true;
  }
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < 0) return false;
    size = static_cast<uint64_t>(v);
    return true;
  }
  if (value.is_number_float()) {
    const double v = std::trunc(value.get<double>());
    // 2^64 itself does not fit; anything at or above it is refused.
    if (!(v >= 0.0) || v >= 18446744073709551616.0) return false;
    size = static_cast<uint64_t>(v);
    return true;
  }
  return false;
}

bool ReadString(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool ReadComponent(const json& item, CompStruct& comp, std::string& why) {
  if (!item.is_object()) {
    why = "component is not an object";
    return false;
  }
  const auto size = item.find("size");
  if (size == item.end() || !ReadSize(*size, comp.size)) {
    why = "component size missing or invalid";
    return false;
  }
  const auto type = item.find("type");
  if (type == item.end() || !type->is_number_integer() ||
      type->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
      type->get<int64_t>() > std::numeric_limits<int32_t>::max()) {
    why = "component type missing or invalid";
    return false;
  }
  comp.type = static_cast<int32_t>(type->get<int64_t>());
  if (!ReadString(item, "name", comp.name) || !ReadString(item, "url", comp.url) ||
      !ReadString(item, "md5", comp.md5) || !ReadString(item, "version", comp.version)) {
    why = "component name, url, md5 or version missing or not a string";
    return false;
  }
  if (!IsSafeComponentName(comp.name)) {
    why = "component name is not a plain file name";
    return false;
  }
  return true;
}

}  // namespace

std::string BuildManifestRequestBody(int32_t client_type, std::string_view guid,
                                     uint32_t channel_id) {
  // nlohmann's default object is a std::map, which writes keys in byte order.
  json body;
  body["client_type"] = client_type;
  body["guid"] = std::string(guid);
  body["scene"] = 2;
  body["supply_channel"] = channel_id;
  return body.dump();
}

bool ParseManifestAnswer(std::string_view body, ManifestAnswer& answer, std::string& why) {
  const json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    why = "answer is not JSON";
    return false;
  }
  if (!doc.is_object()) {
    why = "answer is not an object";
    return false;
  }
  const auto code = doc.find("code");
  if (code == doc.end() || !code->is_number_integer() || code->get<int64_t>() != 0) {
    why = "code missing or not 0";
    return false;
  }
  const auto data = doc.find("data");
  if (data == doc.end() || !data->is_object()) {
    why = "data missing or not an object";
    return false;
  }
  ManifestAnswer parsed;
  if (!ReadString(*data, "version", parsed.version)) {
    why = "version missing or not a string";
    return false;
  }
  const auto comps = data->find("components");
  if (comps == data->end() || !comps->is_array()) {
    why = "components missing or not an array";
    return false;
  }
  if (comps->empty()) {
    why = "no components";
    return false;
  }
  // Names become files and folders side by side; two that Windows takes for
  // the same name would share an archive and a folder.
  std::set<std::wstring> seen;
  for (const json& item : *comps) {
    CompStruct comp;
    if (!ReadComponent(item, comp, why)) return false;
    if (!seen.insert(platform::ToUpper(platform::Utf8ToWide(comp.name))).second) {
      why = "component name " + comp.name + " is listed twice";
      return false;
    }
    if (__builtin_add_overflow(parsed.total_bytes, comp.size, &parsed.total_bytes)) {
      why = "component sizes overflow";
      return false;
    }
    parsed.components.push_back(std::move(comp));
  }
  answer = std::move(parsed);
  return true;
}

bool IsSafeComponentName(std::string_view name) {
  if (name.empty() || name.size() > kMaxComponentNameBytes) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  if (name.find_first_of(R"(<>:"/\|?*)") != std::string_view::npos) return false;
  // Windows drops trailing dots and spaces, so "a." would be "a" (and "." or
  // ".." a folder of their own).
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsReservedDeviceName(name);
}

bool IsReservedDeviceName(std::string_view name) {
  // The device name counts with any extension and any trailing spaces before
  // it: "con.7z" and "NUL .txt" open the device.
  std::string stem = platform::ToLowerAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  // The console's own two names, also devices.
  if (stem == "conin$" || stem == "conout$") return true;
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // Windows also takes the superscript digits one to three (UTF-8 here) for
  // the port numbers.
  return number == "\u00b9" || number == "\u00b2" || number == "\u00b3";
}

}  // namespace velmora::engine

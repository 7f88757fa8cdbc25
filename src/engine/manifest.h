#pragma once
// The update service's request body and answer, kept apart from the transport
// so both can be checked on their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/comp_struct.h"

namespace velmora::engine {

inline constexpr const char* kManifestPath = "/v3/pcorv_client_update";

// {"client_type":N,"guid":"...","scene":2,"supply_channel":N}: compact, keys in
// byte order.
std::string BuildManifestRequestBody(int32_t client_type, std::string_view guid,
                                     uint32_t channel_id);

struct ManifestAnswer {
  std::string version;
  std::vector<CompStruct> components;
  uint64_t total_bytes = 0;
};

// Parses an answer. On failure returns false and `why` names the reason for
// the log; the caller reports it as a malformed answer. Refused: not JSON,
// "code" missing or not 0, "data"/"version"/"components" missing or mistyped,
// an empty component list, a component with a missing or mistyped key, a
// negative or too large size, a name that is not a plain file name, and a
// name listed twice (letter case aside).
bool ParseManifestAnswer(std::string_view body, ManifestAnswer& answer, std::string& why);

// A component name becomes a file name (the archive) and a folder name, so it
// must be one that Windows accepts: non-empty, no control characters, none of
// < > : " / \ | ? *, no trailing dot or space, no reserved device name, and
// short enough that the longest file made from it (the download's index,
// "<name>.7z.efdindex") still fits a file system's limit of 255 units for one
// name. (UTF-16 units on Windows are never more than UTF-8 bytes.)
// Names that repeat without regard to letter case are refused by the parser.
inline constexpr size_t kMaxComponentNameBytes = 200;
bool IsSafeComponentName(std::string_view name);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 and COM/LPT with the
// superscript digits one to three, in any letter case, with or without an
// extension.
bool IsReservedDeviceName(std::string_view name);

}  // namespace velmora::engine

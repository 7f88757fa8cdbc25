#pragma once
// ASCII case-insensitive comparison of texts (hex digests, header values).

#include <string_view>

namespace ravud {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace ravud

#pragma once
// Any JSON text into our value type: objects become maps, so they are written back with sorted keys.
// Nesting is limited as for messages (kMaxJsonDepth).
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorbit {

Result<Json> parseJson(std::string_view text);

}  // namespace quorbit

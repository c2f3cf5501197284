#pragma once
#include <string>
#include <string_view>

namespace quorbit {

// Standard alphabet with "=" padding, no line breaks.
std::string encodeBase64(std::string_view bytes);

}  // namespace quorbit

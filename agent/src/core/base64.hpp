#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

// No line breaks in the output.
std::string encodeBase64(std::string_view bytes);

// Padding is required; line feeds and carriage returns anywhere are skipped. A bad text fails
// with "illegal base64 data at input byte N", N the zero-based offset in `text`.
Result<std::string> decodeBase64(std::string_view text);

}  // namespace quorbit

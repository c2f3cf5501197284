#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

// No line breaks in the output.
std::string encodeBase64(std::string_view bytes);

// Padding is required; line feeds and carriage returns anywhere are skipped. A bad text fails
// with "illegal base64 data at input byte N", N the zero-based offset in `text`.
Result<std::string> decodeBase64(std::string_view text);

// Decodes `text`, the part of a longer text from `offset` on, onto `out`: as decodeBase64 would
// decode the whole when everything before `offset` was whole quanta of the alphabet, errors
// naming their offset in the whole.
Status decodeBase64Onto(std::string_view text, std::size_t offset, std::string& out);

// The bytes of a text of whole quanta of the alphabet only (no padding, no line breaks); nothing
// for any other text. Such a text decodes the same alone as at a quantum boundary of a longer one.
std::optional<std::string> decodePlainBase64(std::string_view text);

}  // namespace quorbit

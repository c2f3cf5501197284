#pragma once
// UTF-8 helpers shared by the JSON codec, the log's quoted texts and terminal output.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit {

inline constexpr char32_t kReplacementChar = 0xFFFD;

void appendUtf8(std::string& out, char32_t codePoint);

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is invalid or cut short.
size_t validUtf8Prefix(std::string_view bytes);

// Every invalid byte becomes U+FFFD.
std::u32string decodeUtf8Lossy(std::string_view bytes);
std::string sanitizeUtf8(std::string_view bytes);

}  // namespace quorbit

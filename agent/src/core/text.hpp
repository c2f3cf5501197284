#pragma once
#include <string>
#include <string_view>

namespace quorbit {

// White space at both ends removed (ASCII blanks, tabs and line breaks).
std::string trimSpace(std::string_view text);
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);

}  // namespace quorbit

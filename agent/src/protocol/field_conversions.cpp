#include "protocol/field_conversions.hpp"

#include <cctype>
#include <limits>

namespace quorbit {
namespace {

// Reads an optional sign and the digits after it, saturating; returns how many characters made
// the number (0 when there was no digit).
size_t readSaturatedInteger(std::string_view text, std::int64_t& value) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    size_t digitsStart = at;
    // Accumulate towards the sign so the smallest value fits without overflow.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    bool saturated = false;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        if (saturated) continue;
        int digit = text[at] - '0';
        if (!negative && result > (kMax - digit) / 10) saturated = true, result = kMax;
        else if (negative && result < (kMin + digit) / 10) saturated = true, result = kMin;
        else result = result * 10 + (negative ? -digit : digit);
    }
    if (at == digitsStart) return 0;
    value = result;
    return at;
}

}  // namespace

std::int64_t parseLevel(std::string_view text) {
    std::int64_t value = 0;
    size_t used = readSaturatedInteger(text, value);
    return used != 0 && used == text.size() ? value : 0;
}

std::int64_t parseProcessId(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    std::int64_t value = 0;
    readSaturatedInteger(text, value);
    return value;
}

}  // namespace quorbit

#include "terminal/utf8_carry.hpp"

#include "core/utf8.hpp"

namespace quorbit {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The second byte's range for leads that exclude overlong forms, surrogates and values past U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second) {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return isContinuation(second);
    }
}

}  // namespace

size_t incompleteUtf8Suffix(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto lead = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (isContinuation(lead)) continue;
        size_t length = sequenceLength(lead);
        if (length <= back) return 0;
        auto tail = bytes.substr(bytes.size() - back);
        if (back >= 2 && !secondByteFits(lead, static_cast<unsigned char>(tail[1]))) return 0;
        return back;
    }
    return 0;
}

std::string Utf8Carry::take(std::string_view bytes) {
    std::string data = std::move(carry_);
    data.append(bytes);
    size_t keep = incompleteUtf8Suffix(data);
    carry_.assign(data, data.size() - keep, keep);
    data.resize(data.size() - keep);
    return sanitizeUtf8(data);
}

}  // namespace quorbit

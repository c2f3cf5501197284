#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quorbit {

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Decodes one sequence; returns its length (0 when invalid) and the code point.
size_t decodeOne(std::string_view bytes, char32_t& cp) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.empty()) return 0;
    unsigned char lead = b(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t length;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; min = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; min = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; min = 0x10000; }
    else return 0;
    if (bytes.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

size_t validUtf8Prefix(std::string_view bytes) {
    char32_t cp;
    return decodeOne(bytes, cp);
}

namespace {

// Calls visit(sequence, codePoint, valid) for each character; an invalid byte comes alone, as U+FFFD.
template <class Visit>
void walkUtf8(std::string_view bytes, Visit visit) {
    while (!bytes.empty()) {
        char32_t cp;
        size_t length = decodeOne(bytes, cp);
        bool valid = length != 0;
        if (!valid) {
            cp = kReplacementChar;
            length = 1;
        }
        visit(bytes.substr(0, length), cp, valid);
        bytes.remove_prefix(length);
    }
}

}  // namespace

std::u32string decodeUtf8Lossy(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    walkUtf8(bytes, [&](std::string_view, char32_t cp, bool) { out.push_back(cp); });
    return out;
}

// Terminal output passes through here whole: valid runs are copied at once, not character by character.
std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t validFrom = 0, i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time: the usual terminal output.
        if (std::uint64_t word; i + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        if (size_t length = decodeOne(bytes.substr(i), cp)) {
            i += length;
            continue;
        }
        out.append(bytes.substr(validFrom, i - validFrom));
        appendUtf8(out, kReplacementChar);
        validFrom = ++i;
    }
    out.append(bytes.substr(validFrom));
    return out;
}

}  // namespace quorbit

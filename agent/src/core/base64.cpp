#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace quorbit {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

std::unexpected<Error> illegalAt(std::size_t offset) { return fail("illegal base64 data at input byte {}", offset); }

// Decodes whole quanta of four alphabet symbols from `at` on, the bulk of any input, into `out`;
// returns where the first quantum holding anything else (padding, a line break, a bad byte) starts.
std::size_t decodePlainQuanta(std::string_view src, std::size_t at, std::string& out) {
    std::size_t size = out.size();
    out.resize(size + (src.size() - at) / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(src.data());
    char* o = out.data() + size;
    for (; at + 4 <= src.size(); at += 4, o += 3) {
        std::uint8_t a = kDecode[in[at]], b = kDecode[in[at + 1]], c = kDecode[in[at + 2]], d = kDecode[in[at + 3]];
        if ((a | b | c | d) & 0xc0) break;  // kInvalid has these bits; symbols never do
        std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return at;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t whole = bytes.size() / 3 * 3;
    char* o = out.data();
    for (std::size_t i = 0; i < whole; i += 3, o += 4) {
        std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - whole;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{in[whole]} << 16;
        if (rest == 2) v |= std::uint32_t{in[whole + 1]} << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Works in quanta of four symbols; the error offsets are those clients already know from the
// reference decoder of this format, so a phone can point at the bad byte.
Status decodeBase64Onto(std::string_view src, std::size_t base, std::string& out) {
    std::size_t si = 0;
    const std::size_t n = src.size();
    auto illegal = [base](std::size_t offset) { return illegalAt(base + offset); };
    while (true) {
        si = decodePlainQuanta(src, si, out);
        std::uint8_t quantum[4] = {};
        int length = 4;  // symbols in this quantum
        bool end = false;
        for (int j = 0; j < 4; ++j) {
            if (si == n) {
                if (j == 0) return {};
                return illegal(si - static_cast<std::size_t>(j));
            }
            char c = src[si++];
            std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
            if (value != kInvalid) {
                quantum[j] = value;
                continue;
            }
            if (isLineBreak(c)) {
                --j;
                continue;
            }
            if (c != '=' || j < 2) return illegal(si - 1);
            if (j == 2) {  // "==" expected; the first one is consumed
                while (si < n && isLineBreak(src[si])) ++si;
                if (si == n) return illegal(n);
                if (src[si] != '=') return illegal(si - 1);
                ++si;
            }
            while (si < n && isLineBreak(src[si])) ++si;
            if (si < n) return illegal(si);  // bytes after the padding
            length = j;
            end = true;
            break;
        }
        std::uint32_t v = (std::uint32_t{quantum[0]} << 18) | (std::uint32_t{quantum[1]} << 12) |
                          (std::uint32_t{quantum[2]} << 6) | quantum[3];
        out.push_back(static_cast<char>(v >> 16));
        if (length >= 3) out.push_back(static_cast<char>(v >> 8));
        if (length == 4) out.push_back(static_cast<char>(v));
        if (end) return {};
    }
}

Result<std::string> decodeBase64(std::string_view src) {
    std::string out;
    out.reserve(src.size() / 4 * 3);
    if (auto decoded = decodeBase64Onto(src, 0, out); !decoded) return std::unexpected(decoded.error());
    return out;
}

std::optional<std::string> decodePlainBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    if (decodePlainQuanta(text, 0, out) != text.size()) return std::nullopt;
    return out;
}

}  // namespace quorbit

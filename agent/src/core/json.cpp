#include "core/json.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace quorbit {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are: printable ASCII but for the quote, the backslash and < > &.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    return plain;
}();

void appendEscapedAscii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
    }
    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.append(escape, sizeof escape);
}

}  // namespace

// One pass: runs of plain bytes are copied whole, the rest escaped or replaced as it comes.
void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* data = text.data();
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && kPlain[static_cast<unsigned char>(data[run])]) ++run;
        out.append(data + i, run - i);
        i = run;
        if (i == text.size()) break;
        auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            appendEscapedAscii(out, c);
            ++i;
            continue;
        }
        size_t length = validUtf8Prefix(text.substr(i));
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::string_view sequence = text.substr(i, length);
        if (sequence == "\xE2\x80\xA8") out += "\\u2028";
        else if (sequence == "\xE2\x80\xA9") out += "\\u2029";
        else out.append(sequence);
        i += length;
    }
    out.push_back('"');
}

namespace {

// Shortest text that reads back as the same double; plain notation for everyday magnitudes.
void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    double magnitude = std::fabs(value);
    auto format = (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21))
                      ? std::chars_format::scientific
                      : std::chars_format::fixed;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    out.append(buffer, result.ptr);
}

struct Writer {
    std::string& out;

    void operator()(std::nullptr_t) { out += "null"; }
    void operator()(bool v) { out += v ? "true" : "false"; }
    void operator()(std::int64_t v) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, result.ptr);
    }
    void operator()(double v) { appendDouble(out, v); }
    void operator()(const std::string& v) { appendJsonString(out, v); }
    void operator()(const JsonList& list) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : list) {
            if (!first) out.push_back(',');
            first = false;
            appendJson(out, item);
        }
        out.push_back(']');
    }
    template <class Fields>
    void fields(const Fields& fields) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : fields) {
            if (!first) out.push_back(',');
            first = false;
            appendJsonString(out, key);
            out.push_back(':');
            appendJson(out, item);
        }
        out.push_back('}');
    }
    void operator()(const JsonMap& map) { fields(map); }
    void operator()(const JsonRecord& record) { fields(record); }
};

}  // namespace

void appendJson(std::string& out, const Json& value) { std::visit(Writer{out}, value.variant()); }

std::string encodeJson(const Json& value) {
    std::string out;
    appendJson(out, value);
    return out;
}

}  // namespace quorbit

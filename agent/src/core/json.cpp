#include "core/json.hpp"

#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace quorbit {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '<': case '>': case '&':
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(kHex[c >> 4]);
                        out.push_back(kHex[c & 0xF]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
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
    void operator()(const std::string& v) { appendString(out, v); }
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
            appendString(out, key);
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

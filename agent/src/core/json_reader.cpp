#include "core/json_reader.hpp"

#include <charconv>

#include "core/log.hpp"
#include "core/utf8.hpp"

namespace quorbit {
namespace {

// A byte that a JSON string holds as it is: not its end, an escape, a control or part of UTF-8.
bool plainInString(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

using Kind = JsonMember::Kind;

std::string describe(char c) {
    if (c == '\'') return "'\\''";
    if (static_cast<unsigned char>(c) < 0x20) return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(c));
    return fmt::format("'{}'", c);
}

class Reader {
public:
    explicit Reader(std::string_view input) : in_(input) {}

    Result<std::vector<JsonMember>> document() {
        skipSpace();
        std::vector<JsonMember> members;
        if (atEnd()) return fail("unexpected end of JSON input");
        if (in_.substr(pos_, 4) == "null") {
            pos_ += 4;
        } else if (peek() == '{') {
            if (auto status = object(&members); !status) return std::unexpected(status.error());
        } else {
            auto kind = value(nullptr);
            if (!kind) return std::unexpected(kind.error());
            return fail("cannot unmarshal {} into an object", kindName(*kind));
        }
        skipSpace();
        if (!atEnd()) return fail("invalid character {} after top-level value", describe(peek()));
        return members;
    }

private:
    static const char* kindName(Kind kind) {
        switch (kind) {
            case Kind::Null: return "null";
            case Kind::Bool: return "bool";
            case Kind::Number: return "number";
            case Kind::String: return "string";
            case Kind::Object: return "object";
            case Kind::Array: return "array";
        }
        return "value";
    }

    bool atEnd() const { return pos_ >= in_.size(); }
    char peek() const { return in_[pos_]; }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }
    std::unexpected<Error> unexpected(std::string_view context) const {
        if (atEnd()) return fail("unexpected end of JSON input");
        return fail("invalid character {} {}", describe(peek()), context);
    }

    Status descend() {
        if (++depth_ > kMaxJsonDepth) return fail("exceeded max depth of {}", kMaxJsonDepth);
        return ok;
    }

    // Reads an object; collects members only when `members` is given (the top level).
    Status object(std::vector<JsonMember>* members) {
        if (auto status = descend(); !status) return status;
        ++pos_;  // '{'
        if (members) members->reserve(8);  // a message has a few members: one allocation, not three
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            --depth_;
            return ok;
        }
        while (true) {
            skipSpace();
            if (atEnd() || peek() != '"') return unexpected("looking for beginning of object key string");
            std::string key;
            if (auto status = string(&key); !status) return status;
            skipSpace();
            if (atEnd() || peek() != ':') return unexpected("after object key");
            ++pos_;
            skipSpace();
            JsonMember member;
            auto kind = value(members ? &member.text : nullptr);
            if (!kind) return std::unexpected(kind.error());
            if (members) {
                member.key = std::move(key);
                member.kind = *kind;
                members->push_back(std::move(member));
            }
            skipSpace();
            if (atEnd()) return unexpected("");
            if (peek() == ',') { ++pos_; continue; }
            if (peek() == '}') { ++pos_; break; }
            return unexpected("after object key:value pair");
        }
        --depth_;
        return ok;
    }

    Status array() {
        if (auto status = descend(); !status) return status;
        ++pos_;  // '['
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            --depth_;
            return ok;
        }
        while (true) {
            skipSpace();
            if (auto kind = value(nullptr); !kind) return std::unexpected(kind.error());
            skipSpace();
            if (atEnd()) return unexpected("");
            if (peek() == ',') { ++pos_; continue; }
            if (peek() == ']') { ++pos_; break; }
            return unexpected("after array element");
        }
        --depth_;
        return ok;
    }

    Result<Kind> value(std::string* text) {
        if (atEnd()) return unexpected("looking for beginning of value");
        char c = peek();
        if (c == '{') {
            if (auto status = object(nullptr); !status) return std::unexpected(status.error());
            return Kind::Object;
        }
        if (c == '[') {
            if (auto status = array(); !status) return std::unexpected(status.error());
            return Kind::Array;
        }
        if (c == '"') {
            if (auto status = string(text); !status) return std::unexpected(status.error());
            return Kind::String;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = pos_;
            if (auto status = number(); !status) return std::unexpected(status.error());
            if (text) *text = std::string(in_.substr(start, pos_ - start));
            return Kind::Number;
        }
        for (std::string_view literal : {"true", "false", "null"}) {
            if (in_.substr(pos_, literal.size()) == literal) {
                pos_ += literal.size();
                if (literal == "null") return Kind::Null;
                if (text) *text = std::string(literal);
                return Kind::Bool;
            }
        }
        return unexpected("looking for beginning of value");
    }

    Status number() {
        auto digit = [&] { return !atEnd() && peek() >= '0' && peek() <= '9'; };
        if (peek() == '-') ++pos_;
        if (!digit()) return unexpected("in numeric literal");
        if (peek() == '0') ++pos_;
        else while (digit()) ++pos_;
        if (!atEnd() && peek() == '.') {
            ++pos_;
            if (!digit()) return unexpected("after decimal point in numeric literal");
            while (digit()) ++pos_;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digit()) return unexpected("in exponent of numeric literal");
            while (digit()) ++pos_;
        }
        return ok;
    }

    Result<unsigned> hex4() {
        if (in_.size() - pos_ < 4) return fail("unexpected end of JSON input");
        unsigned value = 0;
        auto result = std::from_chars(in_.data() + pos_, in_.data() + pos_ + 4, value, 16);
        if (result.ec != std::errc{} || result.ptr != in_.data() + pos_ + 4)
            return fail("invalid character in \\u hexadecimal character escape");
        pos_ += 4;
        return value;
    }

    Status string(std::string* out) {
        ++pos_;  // opening quote
        std::string scratch;
        std::string& text = out ? *out : scratch;
        text.clear();
        while (true) {
            if (atEnd()) return fail("unexpected end of JSON input");
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') { ++pos_; return ok; }
            if (c < 0x20) return unexpected("in string literal");
            if (c == '\\') {
                ++pos_;
                if (atEnd()) return fail("unexpected end of JSON input");
                char e = peek();
                ++pos_;
                switch (e) {
                    case '"': text.push_back('"'); break;
                    case '\\': text.push_back('\\'); break;
                    case '/': text.push_back('/'); break;
                    case 'b': text.push_back('\b'); break;
                    case 'f': text.push_back('\f'); break;
                    case 'n': text.push_back('\n'); break;
                    case 'r': text.push_back('\r'); break;
                    case 't': text.push_back('\t'); break;
                    case 'u': {
                        auto unit = hex4();
                        if (!unit) return std::unexpected(unit.error());
                        char32_t cp = *unit;
                        if (cp >= 0xD800 && cp <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
                            size_t save = pos_;
                            pos_ += 2;
                            auto low = hex4();
                            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                            } else {
                                pos_ = save;
                            }
                        }
                        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementChar;
                        appendUtf8(text, cp);
                        break;
                    }
                    default:
                        --pos_;
                        return unexpected("in string escape code");
                }
                continue;
            }
            if (c < 0x80) {  // a run of plain characters at once: pieces of files are long ones
                size_t end = pos_ + 1;
                while (end < in_.size() && plainInString(static_cast<unsigned char>(in_[end]))) ++end;
                text.append(in_.substr(pos_, end - pos_));
                pos_ = end;
                continue;
            }
            size_t length = validUtf8Prefix(in_.substr(pos_));
            if (length == 0) {
                appendUtf8(text, kReplacementChar);
                ++pos_;
            } else {
                text.append(in_.substr(pos_, length));
                pos_ += length;
            }
        }
    }

    std::string_view in_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

Result<std::vector<JsonMember>> readJsonObject(std::string_view bytes) { return Reader(bytes).document(); }

bool isJsonNumber(std::string_view text) {
    auto members = readJsonObject(fmt::format("{{\"n\":{}}}", text));
    return members && members->size() == 1 && (*members)[0].kind == Kind::Number;
}

namespace {

bool equalFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

Result<JsonFieldValue> readJsonField(JsonMember&& member, std::string_view key, JsonFieldType type) {
    auto mismatch = [&](std::string_view wanted) {
        return fail("cannot unmarshal {} into field {} of type {}",
                    member.kind == Kind::String ? "string" : member.kind == Kind::Number ? "number"
                    : member.kind == Kind::Bool ? "bool" : member.kind == Kind::Object ? "object" : "array",
                    key, wanted);
    };
    switch (type) {
        case JsonFieldType::Text:
            if (member.kind != Kind::String) return mismatch("string");
            return std::move(member.text);
        case JsonFieldType::Flag:
            if (member.kind != Kind::Bool) return mismatch("bool");
            return member.text == "true";
        case JsonFieldType::Integer: {
            if (member.kind != Kind::Number) return mismatch("int64");
            std::int64_t value = 0;
            const char* end = member.text.data() + member.text.size();
            auto result = std::from_chars(member.text.data(), end, value);
            if (result.ec != std::errc{} || result.ptr != end) return mismatch("int64");
            return value;
        }
        case JsonFieldType::NumberText:
            if (member.kind == Kind::String && !isJsonNumber(member.text))
                return fail("invalid number literal, trying to unmarshal {} into Number", quoted(member.text));
            if (member.kind != Kind::Number && member.kind != Kind::String) return mismatch("number");
            return std::move(member.text);
    }
    return mismatch("value");
}

JsonFieldBinder& JsonFieldBinder::text(std::string_view key, std::string& field) {
    fields_.push_back({key, JsonFieldType::Text, &field});
    return *this;
}
JsonFieldBinder& JsonFieldBinder::integer(std::string_view key, std::int64_t& field) {
    fields_.push_back({key, JsonFieldType::Integer, &field});
    return *this;
}
JsonFieldBinder& JsonFieldBinder::flag(std::string_view key, bool& field) {
    fields_.push_back({key, JsonFieldType::Flag, &field});
    return *this;
}

Status JsonFieldBinder::bind(const std::vector<JsonMember>& members) const {
    for (const auto& member : members) {
        const Field* field = nullptr;
        for (const auto& candidate : fields_) {
            if (equalFoldAscii(candidate.key, member.key)) {
                field = &candidate;
                break;
            }
        }
        if (!field || member.kind == Kind::Null) continue;
        auto value = readJsonField(JsonMember(member), field->key, field->type);
        if (!value) return std::unexpected(value.error());
        switch (field->type) {
            case JsonFieldType::Text:
            case JsonFieldType::NumberText:
                *static_cast<std::string*>(field->target) = std::get<std::string>(std::move(*value));
                break;
            case JsonFieldType::Integer: *static_cast<std::int64_t*>(field->target) = std::get<std::int64_t>(*value); break;
            case JsonFieldType::Flag: *static_cast<bool*>(field->target) = std::get<bool>(*value); break;
        }
    }
    return ok;
}

}  // namespace quorbit

#pragma once
// Strict reader for the one-object messages that clients send. It keeps each number's text as it
// arrived (a level may be "50" or 50.0 and is converted where it is used), decodes escapes, and
// turns bytes that are not valid UTF-8 into U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace quorbit {

// How deep objects and arrays may nest in any JSON from outside. No message needs more than a few
// levels; the readers recurse, so deeper input is refused before it can exhaust a thread's stack.
inline constexpr int kMaxJsonDepth = 64;

struct JsonMember {
    enum class Kind { Null, Bool, Number, String, Object, Array };
    std::string key;
    Kind kind = Kind::Null;
    std::string text;  // decoded string, number as written, "true"/"false"; empty for the rest
};

// Exactly one JSON object with white space around it. The literal null gives an empty member list.
// Nesting deeper than kMaxJsonDepth fails with "exceeded max depth of 64".
Result<std::vector<JsonMember>> readJsonObject(std::string_view bytes);

// The JSON types a field may take. NumberText: a JSON number, or a string that holds one; the
// number's text is kept.
enum class JsonFieldType { Text, Integer, Flag, NumberText };
using JsonFieldValue = std::variant<std::string, std::int64_t, bool>;

// A member that is not null, read as a field of `type`: the string's text, an integer without
// fraction or exponent that fits in 64 bits, true or false, or the number's text. Anything else
// fails, naming `key`. Takes the member's text over.
Result<JsonFieldValue> readJsonField(JsonMember&& member, std::string_view key, JsonFieldType type);

// Binds members to typed fields: keys match without regard to ASCII case, the last duplicate
// wins, null leaves a field alone, and a value of the wrong JSON type fails the whole message.
class JsonFieldBinder {
public:
    JsonFieldBinder& text(std::string_view key, std::string& field);
    JsonFieldBinder& integer(std::string_view key, std::int64_t& field);
    JsonFieldBinder& flag(std::string_view key, bool& field);

    Status bind(const std::vector<JsonMember>& members) const;

private:
    struct Field {
        std::string_view key;
        JsonFieldType type;
        void* target;
    };
    std::vector<Field> fields_;
};

// True when `text` is a complete JSON number.
bool isJsonNumber(std::string_view text);

}  // namespace quorbit

#pragma once
// Requests: each command reads a small typed record of its own, declared once as a list of fields.
// Every message is decoded by the same rules (core/json_reader): exactly one object (or null),
// keys matched without regard to ASCII case, the last of duplicate keys counts, null leaves a
// field alone, and a key that any command reads must hold that field's JSON type whichever command
// the message names, so a message is accepted or refused as a whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/error.hpp"
#include "core/json_reader.hpp"

namespace quorbit {

// A level's number text as a whole base-10 integer, saturated to 64 bits; anything with a
// fraction or an exponent, or nothing at all, is 0.
std::int64_t parseLevel(std::string_view text);

// Leading blanks, an optional sign and the digits that follow; the rest is ignored. No digit: 0.
std::int64_t parseProcessId(std::string_view text);

// The fields of one request: the keys it reads (lower case), as what, and where the values go.
class RequestFields {
public:
    RequestFields& text(std::string_view key, std::string& field);
    RequestFields& integer(std::string_view key, std::int64_t& field);
    RequestFields& flag(std::string_view key, bool& field);
    // A JSON number, or a string that holds one, read as a level (parseLevel).
    RequestFields& level(std::string_view key, std::int64_t& field);
    // A string read as a process id (parseProcessId).
    RequestFields& processId(std::string_view key, std::int64_t& field);
    // A key that is accepted and not used: its value must still be of `type`.
    RequestFields& accepted(std::string_view key, JsonFieldType type);

    enum class As { Text, Integer, Flag, Level, ProcessId, Unused };
    struct Field {
        std::string_view key;
        JsonFieldType type;
        As as;
        void* target;
    };
    const auto& fields() const { return fields_; }

private:
    RequestFields& add(std::string_view key, JsonFieldType type, As as, void* target);
    boost::container::small_vector<Field, 6> fields_;
};

// The JSON type of every key that some command reads, "type" included.
class MessageSchema {
public:
    // Fails when `key` is not lower case or was declared before with another type.
    Status add(std::string_view key, JsonFieldType type);
    const JsonFieldType* find(std::string_view lowerKey) const;

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, JsonFieldType, KeyHash, std::equal_to<>> types_;
};

// One message, checked against the schema: its type and the last value of each known key.
class DecodedMessage {
public:
    const std::string& type() const { return type_; }
    // Hands the values of the fields' keys to their targets; a key the message lacks leaves its
    // field as it was. Each value is given once.
    void fill(const RequestFields& fields);

private:
    friend Result<DecodedMessage> decodeMessage(std::string_view bytes, const MessageSchema& schema);
    struct Value {
        std::string key;  // lower case
        JsonFieldValue value;
    };
    std::string type_;
    boost::container::small_vector<Value, 6> values_;
};

Result<DecodedMessage> decodeMessage(std::string_view bytes, const MessageSchema& schema);

// A request of type `Request`, which lists its fields in `void fields(RequestFields&)`.
template <class Request>
Request decodeRequest(DecodedMessage& message) {
    Request request;
    RequestFields fields;
    request.fields(fields);
    message.fill(fields);
    return request;
}

// The request of a command that reads nothing but its type.
struct NoFields {
    void fields(RequestFields&) {}
};

}  // namespace quorbit

#include "protocol/request.hpp"

#include <algorithm>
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

void lowerInPlace(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    lowerInPlace(lower);
    return lower;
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

RequestFields& RequestFields::add(std::string_view key, JsonFieldType type, As as, void* target) {
    fields_.push_back({key, type, as, target});
    return *this;
}
RequestFields& RequestFields::text(std::string_view key, std::string& field) {
    return add(key, JsonFieldType::Text, As::Text, &field);
}
RequestFields& RequestFields::integer(std::string_view key, std::int64_t& field) {
    return add(key, JsonFieldType::Integer, As::Integer, &field);
}
RequestFields& RequestFields::flag(std::string_view key, bool& field) {
    return add(key, JsonFieldType::Flag, As::Flag, &field);
}
RequestFields& RequestFields::level(std::string_view key, std::int64_t& field) {
    return add(key, JsonFieldType::NumberText, As::Level, &field);
}
RequestFields& RequestFields::processId(std::string_view key, std::int64_t& field) {
    return add(key, JsonFieldType::Text, As::ProcessId, &field);
}
RequestFields& RequestFields::accepted(std::string_view key, JsonFieldType type) {
    return add(key, type, As::Unused, nullptr);
}

Status MessageSchema::add(std::string_view key, JsonFieldType type) {
    if (key != lowerAscii(key)) return fail("field {} is not lower case", key);
    auto [known, added] = types_.try_emplace(std::string(key), type);
    if (!added && known->second != type) return fail("field {} is declared with two types", key);
    return ok;
}

const JsonFieldType* MessageSchema::find(std::string_view lowerKey) const {
    auto known = types_.find(lowerKey);
    return known == types_.end() ? nullptr : &known->second;
}

Result<DecodedMessage> decodeMessage(std::string_view bytes, const MessageSchema& schema) {
    auto members = readJsonObject(bytes);
    if (!members) return std::unexpected(members.error());
    DecodedMessage message;
    for (auto& member : *members) {
        if (member.kind == JsonMember::Kind::Null) continue;
        std::string key = std::move(member.key);
        lowerInPlace(key);
        const JsonFieldType* type = schema.find(key);
        if (!type) continue;
        auto value = readJsonField(std::move(member), key, *type);
        if (!value) return std::unexpected(value.error());
        if (key == "type") {
            message.type_ = std::get<std::string>(std::move(*value));
            continue;
        }
        auto same = std::ranges::find(message.values_, key, &DecodedMessage::Value::key);
        if (same != message.values_.end()) same->value = std::move(*value);
        else message.values_.push_back({std::move(key), std::move(*value)});
    }
    return message;
}

void DecodedMessage::fill(const RequestFields& fields) {
    for (const auto& field : fields.fields()) {
        auto found = std::ranges::find(values_, field.key, &Value::key);
        if (found == values_.end()) continue;
        auto& value = found->value;
        switch (field.as) {
            case RequestFields::As::Text: *static_cast<std::string*>(field.target) = std::get<std::string>(std::move(value)); break;
            case RequestFields::As::Integer: *static_cast<std::int64_t*>(field.target) = std::get<std::int64_t>(value); break;
            case RequestFields::As::Flag: *static_cast<bool*>(field.target) = std::get<bool>(value); break;
            case RequestFields::As::Level: *static_cast<std::int64_t*>(field.target) = parseLevel(std::get<std::string>(value)); break;
            case RequestFields::As::ProcessId:
                *static_cast<std::int64_t*>(field.target) = parseProcessId(std::get<std::string>(value));
                break;
            case RequestFields::As::Unused: break;
        }
    }
}

}  // namespace quorbit

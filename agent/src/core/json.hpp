#pragma once
// The protocol's JSON values. Maps (`JsonMap`) are written with their keys in byte order;
// records (`JsonRecord`) keep the order of their fields. Nobody has to remember which is which:
// the type says it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorbit {

class Json;
using JsonList = std::vector<Json>;
using JsonMap = std::map<std::string, Json, std::less<>>;
using JsonRecord = std::vector<std::pair<std::string, Json>>;

class Json {
public:
    using Variant = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, JsonList,
                                 JsonMap, JsonRecord>;

    Json() : value_(nullptr) {}
    Json(std::nullptr_t) : value_(nullptr) {}
    Json(bool v) : value_(v) {}
    Json(int v) : value_(std::int64_t{v}) {}
    Json(long v) : value_(std::int64_t{v}) {}
    Json(long long v) : value_(std::int64_t{v}) {}
    Json(unsigned v) : value_(std::int64_t{v}) {}
    Json(double v) : value_(v) {}
    Json(const char* v) : value_(std::string(v)) {}
    Json(std::string_view v) : value_(std::string(v)) {}
    Json(std::string v) : value_(std::move(v)) {}
    Json(JsonList v) : value_(std::move(v)) {}
    Json(JsonMap v) : value_(std::move(v)) {}
    Json(JsonRecord v) : value_(std::move(v)) {}

    const Variant& variant() const { return value_; }
    Variant& variant() { return value_; }

    template <class T>
    bool is() const { return std::holds_alternative<T>(value_); }
    template <class T>
    const T& as() const { return std::get<T>(value_); }
    template <class T>
    T& as() { return std::get<T>(value_); }

    bool operator==(const Json&) const = default;

private:
    Variant value_;
};

// A list the adapter gave without elements travels as null.
template <class T, class ToJson>
Json listOrNull(const std::vector<T>& items, ToJson toJson) {
    if (items.empty()) return nullptr;
    JsonList list;
    list.reserve(items.size());
    // Built in place: moving a finished Json into the list draws a false maybe-uninitialized
    // warning from GCC 12 for the variant's map.
    for (const auto& item : items) list.emplace_back(toJson(item));
    return list;
}

// Compact JSON with the protocol's escaping: < > & U+2028 U+2029 escaped, invalid UTF-8 as U+FFFD.
std::string encodeJson(const Json& value);
void appendJson(std::string& out, const Json& value);
// One text as a JSON string, quotes included, with the same escaping.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace quorbit

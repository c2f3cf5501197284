#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_parse.hpp"
#include "core/json_reader.hpp"
#include "protocol/command_table.hpp"

using namespace quorbit;

TEST(JsonEncoding, FollowsTheProtocolRules) {
    struct Case {
        const char* name;
        Json value;
        std::string expected;
    };
    const Case cases[] = {
        {"map keys in byte order", JsonMap{{"type", "x"}, {"b", 1}, {"B", 2}, {"a", true}},
         R"({"B":2,"a":true,"b":1,"type":"x"})"},
        {"records keep field order", JsonRecord{{"name", "n"}, {"pid", 4}, {"memory", "3.2"}},
         R"({"name":"n","pid":4,"memory":"3.2"})"},
        {"html characters escaped", Json("<a href=\"x\">&</a>"),
         R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"line and paragraph separators escaped", Json("a\u2028b\u2029c"), R"("a\u2028b\u2029c")"},
        {"control characters", Json(std::string("\n\r\t\x01\x1f", 5)), R"("\n\r\t\u0001\u001f")"},
        {"invalid utf-8 becomes U+FFFD", Json(std::string("ok\xff\xc3(", 5)), "\"ok\xEF\xBF\xBD\xEF\xBF\xBD(\""},
        {"multi-byte text passes", Json("h\xC3\xA9llo \xF0\x9F\x98\x80"), "\"h\xC3\xA9llo \xF0\x9F\x98\x80\""},
        {"null list", Json(nullptr), "null"},
        {"nested list of records", JsonMap{{"data", JsonList{JsonRecord{{"z", 1}, {"a", 2}}}}},
         R"({"data":[{"z":1,"a":2}]})"},
        {"negative integer", Json(-9223372036854775807LL - 1), "-9223372036854775808"},
        {"fractional number", Json(12.5), "12.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeJson(c.value), c.expected) << c.name;
}

TEST(JsonEncoding, EmptyAdapterListsTravelAsNull) {
    std::vector<int> none;
    EXPECT_EQ(encodeJson(listOrNull(none, [](int v) { return Json(v); })), "null");
    std::vector<int> some{1, 2};
    EXPECT_EQ(encodeJson(listOrNull(some, [](int v) { return Json(v); })), "[1,2]");
}

namespace {

// `levels` objects, each the only member of the one around it: {"a":{"a":...1...}}.
std::string nestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    text += '1';
    text.append(static_cast<std::size_t>(levels), '}');
    return text;
}

std::string nestedArrays(int levels) {
    return R"({"type":"os","a":)" + std::string(static_cast<std::size_t>(levels - 1), '[') +
           std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

}  // namespace

// Every reader of outside JSON stops at the same depth, long before a thread's stack would.
TEST(JsonReading, NestingStopsAtSixtyFourLevels) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {nestedObjects(1), true},     {nestedObjects(64), true},   {nestedObjects(65), false},
        {nestedObjects(9999), false}, {nestedArrays(64), true},    {nestedArrays(65), false},
        {nestedArrays(200000), false},
    };
    for (const auto& c : cases) {
        const auto label = c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)";
        auto members = readJsonObject(c.text);
        EXPECT_EQ(members.has_value(), c.accepted) << label;
        if (!members) {
            EXPECT_EQ(members.error().message, "exceeded max depth of 64") << label;
        }
        EXPECT_EQ(decodeMessage(c.text, commandTable().schema()).has_value(), c.accepted) << label;
        EXPECT_EQ(parseJson(c.text).has_value(), c.accepted) << label;
    }
}

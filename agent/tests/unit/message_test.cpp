#include <gtest/gtest.h>

#include "protocol/message.hpp"

using namespace quorbit;

TEST(MessageDecoding, AcceptsWhatClientsSend) {
    struct Case {
        const char* input;
        void (*check)(const Message&);
    };
    const Case cases[] = {
        {R"({"type":"os"})", [](const Message& m) { EXPECT_EQ(m.type, "os"); }},
        {R"(  {"Type":"os"}  )", [](const Message& m) { EXPECT_EQ(m.type, "os"); }},
        {R"({"TYPE":"a","type":"b"})", [](const Message& m) { EXPECT_EQ(m.type, "b"); }},
        {"null", [](const Message& m) { EXPECT_EQ(m.type, ""); }},
        {R"({"type":"volume","value":50})", [](const Message& m) { EXPECT_EQ(m.value, "50"); }},
        {R"({"type":"volume","value":"50"})", [](const Message& m) { EXPECT_EQ(m.value, "50"); }},
        {R"({"type":"volume","value":50.0})", [](const Message& m) { EXPECT_EQ(m.value, "50.0"); }},
        {R"({"type":"x","text":null,"cols":null})", [](const Message& m) {
             EXPECT_EQ(m.text, "");
             EXPECT_EQ(m.cols, 0);
         }},
        {R"({"type":"x","unknown":{"deep":[1,{"a":null}]},"extra":12.5e3})",
         [](const Message& m) { EXPECT_EQ(m.type, "x"); }},
        {R"({"type":"x","enabled":true,"dx":-5,"dy":9223372036854775807})", [](const Message& m) {
             EXPECT_TRUE(m.enabled);
             EXPECT_EQ(m.dx, -5);
             EXPECT_EQ(m.dy, 9223372036854775807LL);
         }},
        {R"({"type":"x","text":"\u00e9\ud83d\ude00\n"})",
         [](const Message& m) { EXPECT_EQ(m.text, "\xC3\xA9\xF0\x9F\x98\x80\n"); }},
        {"{\"type\":\"x\",\"text\":\"a\xff\"}", [](const Message& m) { EXPECT_EQ(m.text, "a\xEF\xBF\xBD"); }},
        {R"({"type":"x","text":"\ud800"})", [](const Message& m) { EXPECT_EQ(m.text, "\xEF\xBF\xBD"); }},
        {R"({"session_id":"s","claude_args":"--x","Path":"~/a"})", [](const Message& m) {
             EXPECT_EQ(m.sessionID, "s");
             EXPECT_EQ(m.claudeArgs, "--x");
             EXPECT_EQ(m.path, "~/a");
         }},
    };
    for (const auto& c : cases) {
        auto message = decodeMessage(c.input);
        ASSERT_TRUE(message) << c.input << ": " << message.error().message;
        c.check(*message);
    }
}

TEST(MessageDecoding, RejectsAnythingButOneWellTypedObject) {
    const char* cases[] = {
        "",
        "not json",
        "[]",
        "\"os\"",
        "42",
        R"({"type":"os"} {})",
        R"({"type":"os"}x)",
        R"({"type":"os",})",
        R"({"type":5})",
        R"({"type":"kill","pid":1234})",
        R"({"type":"pty_resize","cols":80.5})",
        R"({"type":"x","cols":1e2})",
        R"({"type":"x","cols":9223372036854775808})",
        R"({"type":"x","enabled":"true"})",
        R"({"type":"x","value":"fifty"})",
        R"({"type":"x","value":""})",
        R"({"type":"x","value":true})",
        R"({"type":"x","text":"bad \x"})",
        R"({"type":"x","text":"unterminated)",
        R"({"type":"x","n":01})",
    };
    for (const char* input : cases) EXPECT_FALSE(decodeMessage(input)) << input;
}

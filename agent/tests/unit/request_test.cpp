#include <gtest/gtest.h>

#include "protocol/command_table.hpp"
#include "protocol/request.hpp"

using namespace quorbit;

namespace {

// Reads the keys the cases look at, the way a command's request would.
struct Probe {
    std::string text;
    std::string sessionID;
    std::string claudeArgs;
    std::string path;
    std::int64_t level = -1;
    std::int64_t cols = 0;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    std::int64_t pid = -1;
    bool enabled = false;
    void fields(RequestFields& f) {
        f.text("text", text).text("session_id", sessionID).text("claude_args", claudeArgs).text("path", path);
        f.level("value", level).integer("cols", cols).integer("dx", dx).integer("dy", dy).flag("enabled", enabled);
        f.processId("pid", pid);
    }
};

Result<DecodedMessage> decode(std::string_view bytes) { return decodeMessage(bytes, commandTable().schema()); }

}  // namespace

TEST(RequestDecoding, AcceptsWhatClientsSend) {
    struct Case {
        const char* input;
        const char* type;
        void (*check)(const Probe&);
    };
    const Case cases[] = {
        {R"({"type":"os"})", "os", [](const Probe&) {}},
        {R"(  {"Type":"os"}  )", "os", [](const Probe&) {}},
        {R"({"TYPE":"a","type":"b"})", "b", [](const Probe&) {}},
        {"null", "", [](const Probe& p) { EXPECT_EQ(p.level, -1); }},
        {R"({"type":"volume","value":50})", "volume", [](const Probe& p) { EXPECT_EQ(p.level, 50); }},
        {R"({"type":"volume","value":"50"})", "volume", [](const Probe& p) { EXPECT_EQ(p.level, 50); }},
        {R"({"type":"volume","value":50.0})", "volume", [](const Probe& p) { EXPECT_EQ(p.level, 0); }},
        {R"({"type":"volume","value":"-20","VALUE":"300"})", "volume", [](const Probe& p) { EXPECT_EQ(p.level, 300); }},
        {R"({"type":"x","text":null,"cols":null})", "x", [](const Probe& p) {
             EXPECT_EQ(p.text, "");
             EXPECT_EQ(p.cols, 0);
         }},
        {R"({"type":"x","text":"kept","text":null})", "x", [](const Probe& p) { EXPECT_EQ(p.text, "kept"); }},
        {R"({"type":"x","unknown":{"deep":[1,{"a":null}]},"extra":12.5e3})", "x", [](const Probe&) {}},
        {R"({"type":"x","enabled":true,"dx":-5,"dy":9223372036854775807})", "x", [](const Probe& p) {
             EXPECT_TRUE(p.enabled);
             EXPECT_EQ(p.dx, -5);
             EXPECT_EQ(p.dy, 9223372036854775807LL);
         }},
        {R"({"type":"x","text":"\u00e9\ud83d\ude00\n"})", "x",
         [](const Probe& p) { EXPECT_EQ(p.text, "\xC3\xA9\xF0\x9F\x98\x80\n"); }},
        {"{\"type\":\"x\",\"text\":\"a\xff\"}", "x", [](const Probe& p) { EXPECT_EQ(p.text, "a\xEF\xBF\xBD"); }},
        {R"({"type":"x","text":"\ud800"})", "x", [](const Probe& p) { EXPECT_EQ(p.text, "\xEF\xBF\xBD"); }},
        {R"({"session_id":"s","claude_args":"--x","Path":"~/a"})", "", [](const Probe& p) {
             EXPECT_EQ(p.sessionID, "s");
             EXPECT_EQ(p.claudeArgs, "--x");
             EXPECT_EQ(p.path, "~/a");
         }},
        {R"({"type":"kill","pid":" 42abc"})", "kill", [](const Probe& p) { EXPECT_EQ(p.pid, 42); }},
        {R"({"type":"start_mirror","fps":5,"quality":80})", "start_mirror", [](const Probe&) {}},
    };
    for (const auto& c : cases) {
        auto message = decode(c.input);
        ASSERT_TRUE(message) << c.input << ": " << message.error().message;
        EXPECT_EQ(message->type(), c.type) << c.input;
        c.check(decodeRequest<Probe>(*message));
    }
}

// Every key that some command reads holds its type in every message, whatever the command.
TEST(RequestDecoding, RejectsAnythingButOneWellTypedObject) {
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
        R"({"type":"os","cols":80.5})",
        R"({"type":"no_such_command","ROWS":"24"})",
        R"({"type":"x","cols":1e2})",
        R"({"type":"x","cols":9223372036854775808})",
        R"({"type":"x","enabled":"true"})",
        R"({"type":"x","value":"fifty"})",
        R"({"type":"x","value":""})",
        R"({"type":"x","value":true})",
        R"({"type":"x","quality":"high"})",
        R"({"type":"x","text":"bad \x"})",
        R"({"type":"x","text":"unterminated)",
        R"({"type":"x","n":01})",
        R"({"type":"ok","chunk":"a","chunk":7})",
    };
    for (const char* input : cases) EXPECT_FALSE(decode(input)) << input;
}

TEST(RequestDecoding, LevelIsAWholeNumberOrZero) {
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"50", 50},
        {"-20", -20},
        {"300", 300},
        {"", 0},
        {"50.5", 0},
        {"5e1", 0},
        {"50.0", 0},
        {"-", 0},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLevel(c.text), c.expected) << c.text;
}

TEST(RequestDecoding, ProcessIdTakesTheLeadingDigits) {
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"1234", 1234}, {"  42abc", 42}, {"+7", 7}, {"-3x", -3}, {"abc", 0}, {"", 0}, {"12 34", 12},
        {"99999999999999999999", INT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(parseProcessId(c.text), c.expected) << c.text;
}

// The table is what the phone may send: every command type, each once, and one type per key.
TEST(CommandTable, HoldsEveryCommandTypeAndTheKeysTheyRead) {
    const char* types[] = {
        "os", "lock", "mute", "game", "kill", "media", "mouse", "volume", "sysinfo", "tasklist", "terminal",
        "list_dir", "shutdown", "get_wifi", "keyboard", "keypress", "list_apps", "pty_close", "pty_input",
        "pty_create", "pty_resize", "screenshot", "brightness", "get_volume", "launch_app", "right_click",
        "stop_mirror", "wifi_toggle", "client_info", "file_delete", "file_upload", "notification", "running_apps",
        "start_mirror", "list_sessions", "pty_reconnect", "set_clipboard", "file_download", "get_clipboard",
        "get_brightness", "mouse_relative", "get_media_state", "file_upload_chunk", "pty_create_claude",
    };
    EXPECT_EQ(std::size(types), 44u);
    for (const char* type : types) EXPECT_NE(commandTable().find(type), nullptr) << type;
    for (const char* type : {"OS", "os ", "", "Volume"}) EXPECT_EQ(commandTable().find(type), nullptr) << type;

    const std::pair<const char*, JsonFieldType> keys[] = {
        {"type", JsonFieldType::Text},        {"value", JsonFieldType::NumberText}, {"direction", JsonFieldType::Text},
        {"distance", JsonFieldType::Integer}, {"text", JsonFieldType::Text},        {"key", JsonFieldType::Text},
        {"action", JsonFieldType::Text},      {"command", JsonFieldType::Text},     {"pid", JsonFieldType::Text},
        {"session_id", JsonFieldType::Text},  {"data", JsonFieldType::Text},        {"cols", JsonFieldType::Integer},
        {"rows", JsonFieldType::Integer},     {"title", JsonFieldType::Text},       {"enabled", JsonFieldType::Flag},
        {"dx", JsonFieldType::Integer},       {"dy", JsonFieldType::Integer},       {"path", JsonFieldType::Text},
        {"fps", JsonFieldType::Integer},      {"quality", JsonFieldType::Integer},  {"name", JsonFieldType::Text},
        {"platform", JsonFieldType::Text},    {"claude_args", JsonFieldType::Text}, {"chunk", JsonFieldType::Text},
        {"index", JsonFieldType::Integer},    {"total", JsonFieldType::Integer},
    };
    for (auto [key, type] : keys) {
        auto declared = commandTable().schema().find(key);
        ASSERT_NE(declared, nullptr) << key;
        EXPECT_EQ(*declared, type) << key;
    }

    auto twice = [] { CommandTable table({CommandList{{"os", +[](CommandContext&, const NoFields&) {}}},
                                          CommandList{{"os", +[](CommandContext&, const NoFields&) {}}}}); };
    EXPECT_THROW(twice(), std::logic_error);
}

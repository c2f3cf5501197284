// The input commands through the real handler, with a fake that records what reached the input
// concern: the phone's names and fields read once, into typed events.
#include <gtest/gtest.h>

#include "protocol/command_handler.hpp"

using namespace quorbit;

namespace {

std::string press(NamedKey key) { return fmt::format("press {}", static_cast<int>(key)); }

class RecordingInput : public Input {
public:
    std::vector<std::string> calls;

    void MoveBy(std::int64_t dx, std::int64_t dy) override { calls.push_back(fmt::format("move {} {}", dx, dy)); }
    void MoveTo(int x, int y) override { calls.push_back(fmt::format("move to {} {}", x, y)); }
    void Click(MouseButton button) override {
        calls.push_back(button == MouseButton::Left ? "click left" : "click right");
    }
    void Press(NamedKey key) override { calls.push_back(press(key)); }
    void TypeText(const std::string& text) override { calls.push_back("type " + text); }
};

}  // namespace

TEST(InputCommands, ReachTheInputAsTypedEventsAndAnswerNothing) {
    struct Case {
        const char* message;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // A step of 0 or none is 50; a negative step goes the other way; the smallest one wraps.
        {R"({"type":"mouse","direction":"u"})", {"move 0 -50"}},
        {R"({"type":"mouse","direction":"l","distance":0})", {"move -50 0"}},
        {R"({"type":"mouse","direction":"r","distance":7})", {"move 7 0"}},
        {R"({"type":"mouse","direction":"d","distance":-10})", {"move 0 -10"}},
        {R"({"type":"mouse","direction":"u","distance":-9223372036854775808})", {"move 0 -9223372036854775808"}},
        {R"({"type":"mouse","Direction":"click","DISTANCE":7})", {"click left"}},
        {R"({"type":"mouse","direction":"up"})", {}},
        {R"({"type":"mouse","direction":"R"})", {}},
        {R"({"type":"mouse_relative","dx":-2,"dy":4294967297})", {"move -2 4294967297"}},
        {R"({"type":"right_click"})", {"click right"}},
        {R"({"type":"keyboard","text":"h\u00e9"})", {"type h\xC3\xA9"}},
        // Table keys are pressed (exact, case-sensitive); other one-byte names are typed.
        {R"({"type":"keypress","key":"enter"})", {press(NamedKey::Enter)}},
        {R"({"type":"keypress","key":"delete"})", {press(NamedKey::Backspace)}},
        {R"({"type":"keypress","key":"playpause"})", {press(NamedKey::PlayPause)}},
        {R"({"type":"keypress","key":"h"})", {press(letterKey('h'))}},
        {R"({"type":"keypress","key":"X"})", {"type X"}},
        {R"({"type":"keypress","key":"Enter"})", {}},
        {R"({"type":"keypress","key":"\u00e9"})", {}},
        {R"({"type":"keypress","key":"up!"})", {}},
        {R"({"type":"keypress"})", {}},
        {R"({"type":"game","action":"space"})", {press(NamedKey::Space)}},
        {R"({"type":"game","action":"1"})", {"type 1"}},
        {R"({"type":"game","action":"jump"})", {}},
    };
    auto input = std::make_shared<RecordingInput>();
    Platform platform{.name = "test", .input = input};
    PTYManager ptyManager;
    std::vector<JsonMap> replies;
    CommandHandler handler(platform, ptyManager, [&](const JsonMap& reply) { replies.push_back(reply); });
    for (const auto& c : cases) {
        input->calls.clear();
        handler.HandleMessage(c.message);
        EXPECT_EQ(input->calls, c.calls) << c.message;
    }
    EXPECT_TRUE(replies.empty());
}

// The input commands through the real handler, with a fake that records what reached the input
// concern: the field conversions between the message and the platform.
#include <gtest/gtest.h>

#include "protocol/command_handler.hpp"

using namespace quorbit;

namespace {

class RecordingInput : public Input {
public:
    std::vector<std::string> calls;

    Status MoveMouse(const std::string& direction, std::int64_t distance) override {
        return record(fmt::format("move {} {}", direction, distance));
    }
    Status MoveMouseRelative(std::int64_t dx, std::int64_t dy) override { return record(fmt::format("relative {} {}", dx, dy)); }
    Status RightClick() override { return record("right click"); }
    Status TypeText(const std::string& text) override { return record("type " + text); }
    Status PressKey(const std::string& key) override { return record("key " + key); }
    Status MediaControl(const std::string& action) override { return record("media " + action); }
    Status GameControl(const std::string& action) override { return record("game " + action); }

private:
    Status record(std::string call) {
        calls.push_back(std::move(call));
        return fail("ignored by every input command");
    }
};

}  // namespace

TEST(InputCommands, ReachTheInputWithTheirFieldsAndAnswerNothing) {
    struct Case {
        const char* message;
        const char* call;
    };
    const Case cases[] = {
        {R"({"type":"mouse","direction":"u"})", "move u 50"},
        {R"({"type":"mouse","direction":"l","distance":0})", "move l 50"},
        {R"({"type":"mouse","direction":"d","distance":-10})", "move d -10"},
        {R"({"type":"mouse","Direction":"click","DISTANCE":7})", "move click 7"},
        {R"({"type":"mouse_relative","dx":-2,"dy":4294967297})", "relative -2 4294967297"},
        {R"({"type":"right_click"})", "right click"},
        {R"({"type":"keyboard","text":"h\u00e9"})", "type h\xC3\xA9"},
        {R"({"type":"keypress","key":"Enter"})", "key Enter"},
        {R"({"type":"game","action":"jump"})", "game jump"},
    };
    auto input = std::make_shared<RecordingInput>();
    Platform platform{.name = "test", .input = input};
    PTYManager ptyManager;
    std::vector<JsonMap> replies;
    CommandHandler handler(platform, ptyManager, [&](const JsonMap& reply) { replies.push_back(reply); });
    for (const auto& c : cases) {
        input->calls.clear();
        handler.HandleMessage(c.message);
        EXPECT_EQ(input->calls, std::vector<std::string>{c.call}) << c.message;
    }
    EXPECT_TRUE(replies.empty());
}

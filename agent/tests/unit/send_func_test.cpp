#include <functional>

#include <gtest/gtest.h>

#include "core/send_func.hpp"

using namespace quorbit;

// Terminal output is written straight into its message; it must read exactly as the encoder
// writes the same reply, whatever bytes the shell produced.
TEST(SendFunc, TerminalOutputEncodesAsTheReplyWould) {
    const std::string texts[] = {
        "",
        "plain line\r\n",
        "\x1b[1;32mcolour\x1b[0m <b>&</b> \"quoted\" back\\slash\t",
        "cut \xE2\x82 character and stray \xff byte",
        "separators \u2028 \u2029 and text h\xC3\xA9llo \xF0\x9F\x98\x80",
        std::string("nul \0 inside", 12),
        std::string(4096, 'x'),
    };
    for (const auto& text : texts) {
        std::string message;
        WhenFull mode = WhenFull::Skip;
        auto send = SendFunc::delivering([&](std::string m, WhenFull whenFull, Frame) {
            message = std::move(m);
            mode = whenFull;
            return true;
        }, nullptr);
        send.output("s\"1", text);
        EXPECT_EQ(message, encodeJson(JsonMap{{"type", "pty_output"}, {"session_id", "s\"1"}, {"data", text}}))
            << text.substr(0, 40);
        EXPECT_EQ(mode, WhenFull::Queue) << "terminal output is never skipped, and its reader never blocks";
    }
}

TEST(SendFunc, RepliesWaitAndOffersMaySkip) {
    std::vector<std::pair<std::string, WhenFull>> seen;
    bool room = false;
    std::function<void()> resume;
    auto send = SendFunc::delivering(
        [&](std::string message, WhenFull whenFull, Frame) {
            seen.emplace_back(std::move(message), whenFull);
            return room || whenFull != WhenFull::Skip;
        },
        [&](std::function<void()> later) {
            if (!room) resume = std::move(later);
            return room;
        });
    send({{"type", "os"}});
    EXPECT_FALSE(send.offer({{"type", "screen_frame"}}));
    send.queue({{"type", "pty_closed"}});
    EXPECT_FALSE(send.roomOrLater([] {}));
    EXPECT_TRUE(resume) << "a producer told to pause is told when to go on";
    room = true;
    EXPECT_TRUE(send.offer({{"type", "screen_frame"}}));
    EXPECT_TRUE(send.roomOrLater([] {}));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(std::string(R"({"type":"os"})"), WhenFull::Wait));
    EXPECT_EQ(seen[1].second, WhenFull::Skip);
    EXPECT_EQ(seen[2].second, WhenFull::Queue);

    // A function that looks at replies sees output as the reply it stands for.
    std::vector<JsonMap> replies;
    SendFunc observing([&](const JsonMap& reply) { replies.push_back(reply); });
    observing.output("t", "hi");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (JsonMap{{"data", "hi"}, {"session_id", "t"}, {"type", "pty_output"}}));
    EXPECT_TRUE(observing.roomOrLater([] {}));
    EXPECT_FALSE(SendFunc());
}

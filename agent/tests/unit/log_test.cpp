// The logger's line: bounded in length, one line whatever the text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/log.hpp"

using namespace quorbit;

TEST(LogLines, ControlCharactersAreEscapedAndLongTextIsCut) {
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"[HANDLER] Received: type=os", "[HANDLER] Received: type=os"},
        {"ends in a line feed\n", "ends in a line feed"},
        {"forged\n2026/01/01 00:00:00 Client authenticated", "forged\\n2026/01/01 00:00:00 Client authenticated"},
        {"a\rb\tc\x1b[31md\x7f", "a\\rb\\tc\\x1b[31md\\x7f"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"C1 \xc2\x85 and \xc2\xa0 (no-break space)", "C1 \\u0085 and \xc2\xa0 (no-break space)"},
        {"bad \xff\xfe UTF-8, good \xe2\x9c\x93", "bad \\xff\\xfe UTF-8, good \xe2\x9c\x93"},
        {"C:\\Users\\Bob", "C:\\Users\\Bob"},
        {std::string(kMaxLogText, 'a'), std::string(kMaxLogText, 'a')},
        {std::string(kMaxLogText + 1, 'a'), std::string(kMaxLogText, 'a') + " ... [1 more bytes cut]"},
    };
    for (const auto& c : cases) EXPECT_EQ(boundedLogText(c.text), c.logged) << c.text;

    std::string huge = "[HANDLER] Invalid JSON: " + std::string(10 << 20, '{');
    std::string cut = boundedLogText(huge);
    EXPECT_EQ(cut.substr(0, kMaxLogText), huge.substr(0, kMaxLogText));
    EXPECT_EQ(cut.substr(kMaxLogText), fmt::format(" ... [{} more bytes cut]", huge.size() - kMaxLogText));

    // A cut never splits a character.
    std::string checks;
    for (int i = 0; i < 1000; ++i) checks += "\xe2\x9c\x93";
    EXPECT_EQ(boundedLogText("x" + checks), "x" + checks.substr(0, 2001) + " ... [999 more bytes cut]");

    ::testing::internal::CaptureStderr();
    logLine("two\nlines\n");
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written.ends_with(" two\\nlines\n")) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

TEST(LogLines, ABatchHoldsItsThreadsLinesUntilItEndsAndKeepsTheirOrder) {
    ::testing::internal::CaptureStderr();
    {
        LogBatch batch;
        logLine("first");
        {
            LogBatch inner;  // an inner batch leaves with the outer one
            logLine("second");
        }
        std::thread([] { logLine("another thread"); }).join();
        logLine("third");
    }
    std::string written = ::testing::internal::GetCapturedStderr();
    auto at = [&](const char* text) { return written.find(text); };
    ASSERT_NE(at("third"), std::string::npos) << written;
    EXPECT_LT(at("another thread"), at("first"));
    EXPECT_LT(at("first"), at("second"));
    EXPECT_LT(at("second"), at("third"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4);
}

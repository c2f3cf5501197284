#include <gtest/gtest.h>

#include "protocol/field_conversions.hpp"

using namespace quorbit;

TEST(FieldConversions, LevelIsAWholeNumberOrZero) {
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

TEST(FieldConversions, ProcessIdTakesTheLeadingDigits) {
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

TEST(FieldConversions, MouseStepOfZeroIsFifty) {
    EXPECT_EQ(stepLength(0), 50);
    EXPECT_EQ(stepLength(-10), -10);
    EXPECT_EQ(stepLength(7), 7);
}

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "lan/pairing_throttle.hpp"

using namespace quorbit;
using namespace std::chrono_literals;

TEST(PairingThrottle, BlocksAfterFiveFailuresAndDoublesUpToTenMinutes) {
    PairingThrottle throttle;
    auto t = PairingThrottle::Clock::time_point{} + 1h;
    const std::chrono::seconds expectedBlocks[] = {30s, 60s, 120s, 240s, 480s, 600s, 600s};
    for (auto expected : expectedBlocks) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(throttle.isBlocked("10.0.0.9", t));
            EXPECT_FALSE(throttle.recordFailure("10.0.0.9", t));
            t += 1s;
        }
        EXPECT_EQ(throttle.recordFailure("10.0.0.9", t), expected);
        EXPECT_TRUE(throttle.isBlocked("10.0.0.9", t + expected - 1s));
        EXPECT_FALSE(throttle.isBlocked("10.0.0.8", t));  // other addresses are not affected
        t += expected;
    }
    throttle.recordSuccess("10.0.0.9");
    for (int i = 0; i < 4; ++i) throttle.recordFailure("10.0.0.9", t);
    EXPECT_EQ(throttle.recordFailure("10.0.0.9", t), 30s);  // success forgot the history
}

TEST(PairingThrottle, OnlyFailuresWithinAMinuteCount) {
    PairingThrottle throttle;
    auto t = PairingThrottle::Clock::time_point{} + 1h;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(throttle.recordFailure("10.0.0.9", t));
        t += 15s;  // four in any 60 s
    }
}

TEST(PairingThrottle, ConstantTimeEqualsIsEquality) {
    EXPECT_TRUE(constantTimeEquals("0A1B2C", "0A1B2C"));
    EXPECT_FALSE(constantTimeEquals("0A1B2C", "0A1B2D"));
    EXPECT_FALSE(constantTimeEquals("0A1B2C", "0A1B2"));
    EXPECT_FALSE(constantTimeEquals("", "0A1B2C"));
    EXPECT_TRUE(constantTimeEquals("", ""));
}

TEST(DurationText, NaturalForm) {
    EXPECT_EQ(formatDuration(333ms), "333ms");
    EXPECT_EQ(formatDuration(30s), "30s");
    EXPECT_EQ(formatDuration(60s), "1m0s");
    EXPECT_EQ(formatDuration(600s), "10m0s");
    EXPECT_EQ(formatDuration(1500ms), "1.5s");
}

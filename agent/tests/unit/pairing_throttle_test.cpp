#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "core/log.hpp"
#include "lan/pairing_throttle.hpp"
#include "lan/peer_address.hpp"

using namespace quorbit;
using namespace std::chrono_literals;
using Verdict = PairingThrottle::Verdict;

TEST(PairingThrottle, BlocksAfterFiveFailuresAndDoublesUpToTenMinutes) {
    PairingThrottle throttle;
    auto t = PairingThrottle::Clock::time_point{} + 1h;
    const std::chrono::seconds expectedBlocks[] = {30s, 60s, 120s, 240s, 480s, 600s, 600s};
    for (auto expected : expectedBlocks) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(throttle.admit("10.0.0.9", t), Verdict::Compare);
            EXPECT_FALSE(throttle.recordFailure("10.0.0.9", t));
            t += 1s;
        }
        EXPECT_EQ(throttle.recordFailure("10.0.0.9", t), expected);
        EXPECT_EQ(throttle.admit("10.0.0.9", t + expected - 1s), Verdict::Blocked);
        EXPECT_EQ(throttle.admit("10.0.0.8", t), Verdict::Compare);  // other senders are not affected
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

TEST(PairingThrottle, AllSendersTogetherGetFiveComparisonsASecond) {
    PairingThrottle throttle;
    auto t = PairingThrottle::Clock::time_point{} + 1h;
    // A burst from many senders: ten pass, the rest wait for the budget, not for a block.
    int compared = 0;
    for (int sender = 0; sender < 40; ++sender)
        compared += throttle.admit(fmt::format("10.0.{}.1", sender), t) == Verdict::Compare;
    EXPECT_EQ(compared, PairingThrottle::kComparisonBurst);
    EXPECT_EQ(throttle.admit("10.9.9.9", t + 199ms), Verdict::Busy);
    EXPECT_EQ(throttle.admit("10.9.9.9", t + 200ms), Verdict::Compare);
    // Sustained: an hour of guessing as fast as allowed gets five a second, burst included.
    compared = 0;
    for (auto now = t + 1s; now < t + 1h + 1s; now += 10ms)
        compared += throttle.admit(fmt::format("10.1.{}.1", compared % 200), now) == Verdict::Compare;
    EXPECT_GE(compared, 3600 * PairingThrottle::kComparisonsPerSecond);
    EXPECT_LE(compared, 3600 * PairingThrottle::kComparisonsPerSecond + PairingThrottle::kComparisonBurst);
    // A blocked sender spends nothing.
    PairingThrottle quiet;
    for (int i = 0; i < 5; ++i) quiet.recordFailure("10.0.0.9", t);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(quiet.admit("10.0.0.9", t), Verdict::Blocked);
    EXPECT_EQ(quiet.admit("10.0.0.8", t), Verdict::Compare);
}

TEST(PairingThrottle, ForgetsSendersOnceTheirFailuresAndBlocksHaveExpired) {
    PairingThrottle throttle;
    auto t = PairingThrottle::Clock::time_point{} + 1h;
    for (int sender = 0; sender < 100; ++sender) throttle.recordFailure(fmt::format("10.0.{}.1", sender), t);
    for (int i = 0; i < 5; ++i) throttle.recordFailure("10.9.9.9", t);  // blocked for 30 s
    EXPECT_EQ(throttle.rememberedSenders(), 101u);
    throttle.recordFailure("10.8.8.8", t + 61s);  // a minute on, the single failures are gone
    EXPECT_EQ(throttle.rememberedSenders(), 2u);
    // The block is remembered for as long as the longest block, so a quick return doubles it.
    for (int i = 0; i < 4; ++i) throttle.recordFailure("10.9.9.9", t + 30s + 600s - 1s);
    EXPECT_EQ(throttle.recordFailure("10.9.9.9", t + 30s + 600s - 1s), 60s);
    throttle.recordFailure("10.8.8.8", t + 60s + 600s + 700s);
    EXPECT_EQ(throttle.rememberedSenders(), 1u);
}

TEST(SenderKey, LoopbackIsOneSenderAndIPv6CountsByItsSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "loopback"},
        {"127.45.6.7", "loopback"},
        {"::1", "loopback"},
        {"::ffff:127.9.9.9", "loopback"},
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::9", "2001:db8:1:3::/64"},
        {"fe80::1234:5678", "fe80::/64"},
    };
    for (const auto& [address, key] : cases)
        EXPECT_EQ(senderKey(boost::asio::ip::make_address(address)), key) << address;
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

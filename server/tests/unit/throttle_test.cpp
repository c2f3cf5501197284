// The guess limits behind sign-in and pairing codes, on a clock the test moves.
#include <gtest/gtest.h>

#include "failure_limiter.hpp"
#include "rate_budget.hpp"

using namespace quorbit::server;
using namespace std::chrono_literals;

TEST(FailureLimiter, BlocksAfterTheLimitDoublingUpToTheLongest) {
    FailureLimiter limiter({.maxFailures = 3, .window = 60s, .firstBlock = 10s, .longestBlock = 30s, .maxKeys = 2});
    auto t = FailureLimiter::Clock::now();
    for (int i = 0; i < 2; ++i) limiter.recordFailure("a", t);
    EXPECT_EQ(limiter.wait("a", t), 0s);
    limiter.recordFailure("a", t);
    EXPECT_EQ(limiter.wait("a", t), 10s);
    EXPECT_EQ(limiter.wait("b", t), 0s);  // another sender is not held back
    t += 10s;
    EXPECT_EQ(limiter.wait("a", t), 0s);
    for (int i = 0; i < 3; ++i) limiter.recordFailure("a", t);
    EXPECT_EQ(limiter.wait("a", t), 20s);
    t += 20s;
    for (int i = 0; i < 3; ++i) limiter.recordFailure("a", t);
    EXPECT_EQ(limiter.wait("a", t), 30s);  // 40 s, held to the longest

    // Failures spread beyond the window never add up; a success forgets the sender.
    for (int i = 0; i < 4; ++i) limiter.recordFailure("c", t + i * 61s);
    EXPECT_EQ(limiter.wait("c", t + 183s), 0s);
    limiter.recordSuccess("a");
    EXPECT_EQ(limiter.wait("a", t), 0s);
}

TEST(FailureLimiter, AFullTableRefusesNewSendersUntilOldOnesAreStale) {
    FailureLimiter limiter({.maxFailures = 2, .window = 60s, .firstBlock = 10s, .longestBlock = 30s, .maxKeys = 2});
    auto t = FailureLimiter::Clock::now();
    limiter.recordFailure("a", t);
    limiter.recordFailure("b", t);
    EXPECT_EQ(limiter.wait("new", t), 10s);
    limiter.recordFailure("new", t);
    EXPECT_EQ(limiter.keys(), 2u);
    EXPECT_EQ(limiter.wait("new", t + 61s + 30s), 0s);  // "a" and "b" are stale by then
    EXPECT_EQ(limiter.keys(), 0u);
}

TEST(RateBudget, ABurstThenTheSteadyRate) {
    RateBudget budget(10, 3);
    auto t = RateBudget::Clock::now();
    int taken = 0;
    for (int i = 0; i < 10; ++i) taken += budget.take(t);
    EXPECT_EQ(taken, 3);
    EXPECT_FALSE(budget.take(t + 50ms));
    EXPECT_TRUE(budget.take(t + 100ms));
    EXPECT_FALSE(budget.take(t + 100ms));
    // A long pause saves up no more than one burst.
    t += 1h;
    taken = 0;
    for (int i = 0; i < 10; ++i) taken += budget.take(t);
    EXPECT_EQ(taken, 3);
}

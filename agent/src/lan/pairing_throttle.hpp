#pragma once
// Keeps guessing the pairing code infeasible. Per sender (see senderKey): after 5 failed
// pairings within 60 s the sender is refused without comparing for 30 s; each further block
// doubles, up to 10 minutes; a successful pairing forgets the sender. For all senders together:
// at most 5 code comparisons a second (bursts of 10), so that even many addresses need about
// 19 days on average to hit one of the 16,777,216 codes.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorbit {

class PairingThrottle {
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict {
        Compare,  // go ahead; one comparison of the shared budget is spent
        Blocked,  // this sender failed too often
        Busy,     // all senders together used up this second's comparisons
    };

    Verdict admit(const std::string& sender, Clock::time_point now);
    // Counts a failure; returns the block's length when this failure starts one.
    std::optional<std::chrono::seconds> recordFailure(const std::string& sender, Clock::time_point now);
    void recordSuccess(const std::string& sender);
    // Senders with failures or a block history still remembered.
    std::size_t rememberedSenders();

    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kFirstBlock{30};
    static constexpr std::chrono::seconds kLongestBlock{600};
    static constexpr int kComparisonsPerSecond = 5;
    static constexpr int kComparisonBurst = 10;

private:
    struct Record {
        std::deque<Clock::time_point> failures;  // within the window
        Clock::time_point blockedUntil{};
        int blocks = 0;
    };
    void forgetExpired(Clock::time_point now);

    std::mutex mu_;
    std::map<std::string, Record> records_;
    // The budget as a moment: each comparison moves it on by 1/kComparisonsPerSecond s, and it
    // may not run ahead of now; it never lags more than a burst behind.
    Clock::time_point budget_{};
};

// Equal texts, compared in time that does not depend on where they differ.
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace quorbit

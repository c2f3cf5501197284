#pragma once
// Slows down guessing of the pairing code: after 5 failed pairings within 60 s an address is
// refused without comparing for 30 s; each further block doubles, up to 10 minutes. A successful
// pairing forgets the address.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorbit {

class PairingThrottle {
public:
    using Clock = std::chrono::steady_clock;

    bool isBlocked(const std::string& address, Clock::time_point now);
    // Counts a failure; returns the block's length when this failure starts one.
    std::optional<std::chrono::seconds> recordFailure(const std::string& address, Clock::time_point now);
    void recordSuccess(const std::string& address);

    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kFirstBlock{30};
    static constexpr std::chrono::seconds kLongestBlock{600};

private:
    struct Record {
        std::deque<Clock::time_point> failures;  // within the window
        Clock::time_point blockedUntil{};
        int blocks = 0;
    };
    void forgetQuietAddresses(Clock::time_point now);

    std::mutex mu_;
    std::map<std::string, Record> records_;
};

// Equal texts, compared in time that does not depend on where they differ.
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace quorbit

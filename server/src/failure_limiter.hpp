#pragma once
// Failures counted per key (an address, an account): after `maxFailures` within `window` the key is
// refused for `firstBlock`, each further block doubling up to `longestBlock`; a success forgets the
// key. Keys are forgotten once their failures and their last block are old, and at most `maxKeys`
// are held: when full, a new key is refused outright rather than let memory grow.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorbit::server {

class FailureLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int maxFailures;
        std::chrono::seconds window, firstBlock, longestBlock;
        std::size_t maxKeys = 100000;
    };

    explicit FailureLimiter(Limits limits) : limits_(limits) {}

    // Zero when the key may try now; otherwise how long it must wait.
    std::chrono::seconds wait(const std::string& key, Clock::time_point now);
    void recordFailure(const std::string& key, Clock::time_point now);
    void recordSuccess(const std::string& key);
    std::size_t keys();

private:
    struct Record {
        std::deque<Clock::time_point> failures;
        Clock::time_point blockedUntil{};
        int blocks = 0;
    };
    bool stale(const Record& record, Clock::time_point now) const;
    void prune(Clock::time_point now);

    Limits limits_;
    std::mutex mu_;
    std::unordered_map<std::string, Record> records_;
};

}  // namespace quorbit::server

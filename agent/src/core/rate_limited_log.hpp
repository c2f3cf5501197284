#pragma once
// A log line that strangers can make us write many times a second (refused connections, accept
// errors): written at most once per interval, with the count of those left out meanwhile.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace quorbit {

class RateLimitedLog {
public:
    explicit RateLimitedLog(std::chrono::seconds interval) : interval_(interval) {}

    void write(const std::string& line);

private:
    using Clock = std::chrono::steady_clock;

    const std::chrono::seconds interval_;
    std::mutex mu_;
    Clock::time_point quietUntil_{};
    std::uint64_t leftOut_ = 0;
};

}  // namespace quorbit

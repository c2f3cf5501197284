#pragma once
// A shared allowance: `perSecond` on average, at most `burst` at once.
#include <chrono>
#include <mutex>

namespace quorbit::server {

class RateBudget {
public:
    using Clock = std::chrono::steady_clock;
    RateBudget(int perSecond, int burst) : cost_(std::chrono::nanoseconds(std::chrono::seconds(1)) / perSecond), burst_(burst) {}

    // Spends one unit when one is left.
    bool take(Clock::time_point now) {
        std::lock_guard lock(mu_);
        // The budget as a moment that each unit moves on by `cost_`; it may not run ahead of now
        // and never lags more than a burst behind.
        spent_ = std::max(spent_, now - cost_ * burst_);
        if (spent_ + cost_ > now) return false;
        spent_ += cost_;
        return true;
    }

private:
    std::chrono::nanoseconds cost_;
    int burst_;
    std::mutex mu_;
    Clock::time_point spent_{};
};

}  // namespace quorbit::server

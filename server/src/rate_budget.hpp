#pragma once
// A shared allowance: `perSecond` on average, at most `burst` at once.
#include <chrono>
#include <mutex>

namespace quorbit::server {

// Spends one unit when one is left; this process's own budget or one shared by many nodes.
class Allowance {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Allowance() = default;
    virtual bool take(Clock::time_point now) = 0;
};

class RateBudget final : public Allowance {
public:
    RateBudget(int perSecond, int burst) : cost_(std::chrono::nanoseconds(std::chrono::seconds(1)) / perSecond), burst_(burst) {}

    bool take(Clock::time_point now) override {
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

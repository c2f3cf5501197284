#include "core/rate_limited_log.hpp"

#include <utility>

#include "core/log.hpp"

namespace quorbit {

void RateLimitedLog::write(const std::string& line) {
    std::uint64_t leftOut = 0;
    {
        std::lock_guard lock(mu_);
        auto now = Clock::now();
        if (now < quietUntil_) {
            ++leftOut_;
            return;
        }
        quietUntil_ = now + interval_;
        leftOut = std::exchange(leftOut_, 0);
    }
    if (leftOut == 0) logLine(line);
    else logf("{} ({} more like it since the last one logged)", line, leftOut);
}

}  // namespace quorbit

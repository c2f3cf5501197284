#include "sign_in_throttle.hpp"

#include <algorithm>

namespace quorbit::server {

std::chrono::seconds SignInThrottle::wait(const std::string& sender, const std::string& email, Clock::time_point now) {
    return std::max(bySender_.wait(sender, now), byAccount_.wait(email, now));
}

void SignInThrottle::recordFailure(const std::string& sender, const std::string& email, Clock::time_point now) {
    bySender_.recordFailure(sender, now);
    byAccount_.recordFailure(email, now);
}

void SignInThrottle::recordSuccess(const std::string& email) { byAccount_.recordSuccess(email); }

}  // namespace quorbit::server

#include "sign_in_throttle.hpp"

#include <algorithm>

namespace quorbit::server {

SignInThrottle::SignInThrottle(const Throttles& throttles)
    : bySender_(throttles.failures("sign-in-sender", {.maxFailures = 20, .window = std::chrono::minutes(10),
                                                      .firstBlock = std::chrono::minutes(1),
                                                      .longestBlock = std::chrono::hours(1)})),
      byAccount_(throttles.failures("sign-in-account", {.maxFailures = 5, .window = std::chrono::minutes(10),
                                                        .firstBlock = std::chrono::seconds(30),
                                                        .longestBlock = std::chrono::minutes(15)})) {}

std::chrono::seconds SignInThrottle::wait(const std::string& sender, const std::string& email, Clock::time_point now) {
    return std::max(bySender_->wait(sender, now), byAccount_->wait(email, now));
}

void SignInThrottle::recordFailure(const std::string& sender, const std::string& email, Clock::time_point now) {
    bySender_->recordFailure(sender, now);
    byAccount_->recordFailure(email, now);
}

void SignInThrottle::recordSuccess(const std::string& email) { byAccount_->recordSuccess(email); }

}  // namespace quorbit::server

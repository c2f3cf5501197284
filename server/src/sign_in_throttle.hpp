#pragma once
// Password guessing is slowed per address (a sender: loopback as one, IPv6 by its /64) and per
// account (the e-mail address, whether or not it has an account, so refusals reveal nothing).
#include <chrono>
#include <string>

#include "failure_limiter.hpp"

namespace quorbit::server {

class SignInThrottle {
public:
    using Clock = FailureLimiter::Clock;

    // Zero when a sign-in may be tried; otherwise the seconds to wait.
    std::chrono::seconds wait(const std::string& sender, const std::string& email, Clock::time_point now);
    void recordFailure(const std::string& sender, const std::string& email, Clock::time_point now);
    void recordSuccess(const std::string& email);

private:
    // An address may mistype a few passwords of a few people (a shared office); an account is
    // attacked from many addresses, so its own count is stricter.
    FailureLimiter bySender_{{.maxFailures = 20, .window = std::chrono::minutes(10),
                              .firstBlock = std::chrono::minutes(1), .longestBlock = std::chrono::hours(1)}};
    FailureLimiter byAccount_{{.maxFailures = 5, .window = std::chrono::minutes(10),
                               .firstBlock = std::chrono::seconds(30), .longestBlock = std::chrono::minutes(15)}};
};

}  // namespace quorbit::server

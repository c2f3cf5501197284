#pragma once
// Password guessing is slowed per address (a sender: loopback as one, IPv6 by its /64) and per
// account (the e-mail address, whether or not it has an account, so refusals reveal nothing).
#include <chrono>
#include <string>

#include "throttles.hpp"

namespace quorbit::server {

class SignInThrottle {
public:
    using Clock = FailureCounter::Clock;

    explicit SignInThrottle(const Throttles& throttles);

    // Zero when a sign-in may be tried; otherwise the seconds to wait.
    std::chrono::seconds wait(const std::string& sender, const std::string& email, Clock::time_point now);
    void recordFailure(const std::string& sender, const std::string& email, Clock::time_point now);
    void recordSuccess(const std::string& email);

private:
    // An address may mistype a few passwords of a few people (a shared office); an account is
    // attacked from many addresses, so its own count is stricter.
    std::unique_ptr<FailureCounter> bySender_, byAccount_;
};

}  // namespace quorbit::server

#pragma once
// Where the limits on guessing keep their counts: in this process for the single node, in Redis
// when many nodes must see the same counts.
#include <functional>
#include <memory>
#include <string>

#include "failure_limiter.hpp"
#include "rate_budget.hpp"

namespace quorbit::server {

class Bus;

struct Throttles {
    // `name` keeps one limit's keys apart from another's.
    std::function<std::unique_ptr<FailureCounter>(const std::string& name, FailureLimiter::Limits limits)> failures;
    std::function<std::unique_ptr<Allowance>(const std::string& name, int perSecond, int burst)> allowance;
};

Throttles inMemoryThrottles();
// Counts in Redis through the bus; calls wait on it (boundedly), so they belong on the work pool.
Throttles busThrottles(Bus& bus);

}  // namespace quorbit::server

#pragma once
// The long-lived parts every connection uses, made once at start-up.
#include "accounts.hpp"
#include "client_address.hpp"
#include "config.hpp"
#include "failure_limiter.hpp"
#include "ice_servers.hpp"
#include "rate_budget.hpp"
#include "signaling_hub.hpp"
#include "store.hpp"
#include "work_pool.hpp"

namespace quorbit::server {

struct Services {
    const Config& config;
    Store& store;
    Accounts& accounts;
    SignalingHub& hub;
    WorkPool& work;
    const IceServers& iceServers;
    const TrustedProxies& proxies;
    // Pairing-code attempts: per sender, 5 failures a minute then blocks from 30 s doubling to
    // 10 minutes; all senders together 5 comparisons a second (bursts of 10).
    FailureLimiter codeFailures{{.maxFailures = 5, .window = std::chrono::seconds(60),
                                 .firstBlock = std::chrono::seconds(30), .longestBlock = std::chrono::minutes(10)}};
    RateBudget codeBudget{5, 10};
};

}  // namespace quorbit::server

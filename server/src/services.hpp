#pragma once
// The long-lived parts every connection uses, made once at start-up.
#include "accounts.hpp"
#include "client_address.hpp"
#include "config.hpp"
#include "ice_servers.hpp"
#include "signaling.hpp"
#include "store.hpp"
#include "throttles.hpp"
#include "work_pool.hpp"

namespace quorbit::server {

struct Services {
    const Config& config;
    Store& store;
    Accounts& accounts;
    Signaling& signaling;
    WorkPool& work;
    const IceServers& iceServers;
    const TrustedProxies& proxies;
    const Throttles& throttles;
    // Pairing-code attempts: per sender, 5 failures a minute then blocks from 30 s doubling to
    // 10 minutes; all senders together 5 comparisons a second (bursts of 10).
    std::unique_ptr<FailureCounter> codeFailures =
        throttles.failures("code-sender", {.maxFailures = 5, .window = std::chrono::seconds(60),
                                           .firstBlock = std::chrono::seconds(30), .longestBlock = std::chrono::minutes(10)});
    std::unique_ptr<Allowance> codeBudget = throttles.allowance("code", 5, 10);
};

}  // namespace quorbit::server

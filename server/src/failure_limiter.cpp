#include "failure_limiter.hpp"

#include <algorithm>

namespace quorbit::server {

bool FailureLimiter::stale(const Record& record, Clock::time_point now) const {
    bool failuresOld = record.failures.empty() || now - record.failures.back() > limits_.window;
    return failuresOld && now > record.blockedUntil + limits_.longestBlock;
}

void FailureLimiter::prune(Clock::time_point now) {
    std::erase_if(records_, [&](const auto& entry) { return stale(entry.second, now); });
}

std::chrono::seconds FailureLimiter::wait(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mu_);
    auto found = records_.find(key);
    if (found == records_.end()) {
        if (records_.size() < limits_.maxKeys) return {};
        prune(now);
        return records_.size() < limits_.maxKeys ? std::chrono::seconds{} : limits_.firstBlock;
    }
    if (now >= found->second.blockedUntil) return {};
    return std::chrono::ceil<std::chrono::seconds>(found->second.blockedUntil - now);
}

void FailureLimiter::recordFailure(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mu_);
    if (!records_.contains(key) && records_.size() >= limits_.maxKeys) {
        prune(now);
        if (records_.size() >= limits_.maxKeys) return;
    }
    auto& record = records_[key];
    while (!record.failures.empty() && now - record.failures.front() > limits_.window) record.failures.pop_front();
    record.failures.push_back(now);
    if (int(record.failures.size()) < limits_.maxFailures) return;
    auto block = std::min(limits_.longestBlock, limits_.firstBlock * (1 << std::min(record.blocks, 20)));
    record.blockedUntil = now + block;
    ++record.blocks;
    record.failures.clear();
}

void FailureLimiter::recordSuccess(const std::string& key) {
    std::lock_guard lock(mu_);
    records_.erase(key);
}

std::size_t FailureLimiter::keys() {
    std::lock_guard lock(mu_);
    return records_.size();
}

}  // namespace quorbit::server

#include "lan/pairing_throttle.hpp"

#include <algorithm>

namespace quorbit {

bool PairingThrottle::isBlocked(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mu_);
    auto record = records_.find(address);
    return record != records_.end() && now < record->second.blockedUntil;
}

std::optional<std::chrono::seconds> PairingThrottle::recordFailure(const std::string& address,
                                                                   Clock::time_point now) {
    std::lock_guard lock(mu_);
    forgetQuietAddresses(now);
    Record& record = records_[address];
    while (!record.failures.empty() && now - record.failures.front() >= kWindow) record.failures.pop_front();
    record.failures.push_back(now);
    if (static_cast<int>(record.failures.size()) < kMaxFailures) return std::nullopt;
    record.failures.clear();
    auto length = kFirstBlock * (1LL << std::min(record.blocks, 5));
    length = std::min<std::chrono::seconds>(length, kLongestBlock);
    ++record.blocks;
    record.blockedUntil = now + length;
    return length;
}

void PairingThrottle::recordSuccess(const std::string& address) {
    std::lock_guard lock(mu_);
    records_.erase(address);
}

// Addresses with no recent failure and no block history carry nothing worth keeping.
void PairingThrottle::forgetQuietAddresses(Clock::time_point now) {
    std::erase_if(records_, [&](const auto& entry) {
        const Record& record = entry.second;
        return record.blocks == 0 && (record.failures.empty() || now - record.failures.back() >= kWindow);
    });
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const std::string& other = a.size() == b.size() ? b : a;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ other[i]);
    return difference == 0;
}

}  // namespace quorbit

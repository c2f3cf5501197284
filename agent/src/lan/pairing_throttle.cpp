#include "lan/pairing_throttle.hpp"

#include <algorithm>

namespace quorbit {

namespace {
constexpr auto kComparisonCost = std::chrono::duration_cast<PairingThrottle::Clock::duration>(
    std::chrono::seconds(1)) / PairingThrottle::kComparisonsPerSecond;
}

PairingThrottle::Verdict PairingThrottle::admit(const std::string& sender, Clock::time_point now) {
    std::lock_guard lock(mu_);
    auto record = records_.find(sender);
    if (record != records_.end() && now < record->second.blockedUntil) return Verdict::Blocked;
    budget_ = std::max(budget_, now - kComparisonCost * kComparisonBurst);
    if (budget_ + kComparisonCost > now) return Verdict::Busy;
    budget_ += kComparisonCost;
    return Verdict::Compare;
}

std::optional<std::chrono::seconds> PairingThrottle::recordFailure(const std::string& sender,
                                                                   Clock::time_point now) {
    std::lock_guard lock(mu_);
    forgetExpired(now);
    Record& record = records_[sender];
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

void PairingThrottle::recordSuccess(const std::string& sender) {
    std::lock_guard lock(mu_);
    records_.erase(sender);
}

std::size_t PairingThrottle::rememberedSenders() {
    std::lock_guard lock(mu_);
    return records_.size();
}

// A sender is remembered while it has failures in the window, and after a block for as long as
// the longest block, so that blocks in quick succession still double. Records exist only for
// compared pairings, which the budget bounds, so the map stays small.
void PairingThrottle::forgetExpired(Clock::time_point now) {
    std::erase_if(records_, [&](const auto& entry) {
        const Record& record = entry.second;
        bool failing = !record.failures.empty() && now - record.failures.back() < kWindow;
        bool blockRemembered = record.blocks > 0 && now < record.blockedUntil + kLongestBlock;
        return !failing && !blockRemembered;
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

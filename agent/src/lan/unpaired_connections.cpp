#include "lan/unpaired_connections.hpp"

namespace quorbit {

std::optional<UnpairedConnections::Ticket> UnpairedConnections::admit(const std::string& sender, bool loopback) {
    std::lock_guard lock(mu_);
    auto& held = perSender_[sender];
    if (held >= kPerSender || (!loopback && nonLoopback_ >= limit_)) {
        if (held == 0) perSender_.erase(sender);
        return std::nullopt;
    }
    ++held;
    if (!loopback) ++nonLoopback_;
    return Ticket(this, sender, loopback);
}

void UnpairedConnections::release(const std::string& sender, bool loopback) {
    std::lock_guard lock(mu_);
    auto held = perSender_.find(sender);
    if (held != perSender_.end() && --held->second == 0) perSender_.erase(held);
    if (!loopback) --nonLoopback_;
}

}  // namespace quorbit

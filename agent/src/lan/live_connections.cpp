#include "lan/live_connections.hpp"

namespace quorbit {

LiveConnections::Id LiveConnections::add(std::function<void()> close) {
    Id id;
    {
        std::lock_guard lock(mu_);
        id = next_++;
        open_.emplace(id, close);
        if (!closing_) return id;
    }
    close();
    return id;
}

void LiveConnections::remove(Id id) {
    std::lock_guard lock(mu_);
    open_.erase(id);
    if (open_.empty()) emptied_.notify_all();
}

void LiveConnections::closeAll() {
    std::map<Id, std::function<void()>> open;
    {
        std::lock_guard lock(mu_);
        closing_ = true;
        open = open_;
    }
    for (const auto& [id, close] : open) close();
}

bool LiveConnections::waitUntilEmpty(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return emptied_.wait_for(lock, limit, [this] { return open_.empty(); });
}

}  // namespace quorbit

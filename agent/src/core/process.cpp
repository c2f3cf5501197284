#include "core/process.hpp"

#include <mutex>

namespace quorbit {
namespace {

struct Registry {
    std::mutex mu;
    std::map<std::uint64_t, std::function<void()>> stops;
    std::uint64_t next = 0;
    bool stopping = false;  // after shutdown began, a new program is stopped at once
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

// A stop never waits, so it may run under the lock, which keeps a program from leaving the
// registry while its stop runs.
RunningProcess::RunningProcess(std::function<void()> stop) {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    id_ = r.next++;
    if (r.stopping) stop();
    else r.stops.emplace(id_, std::move(stop));
}

RunningProcess::~RunningProcess() {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    r.stops.erase(id_);
}

void stopRunningProcesses() {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    r.stopping = true;
    for (auto& [id, stop] : r.stops) stop();
    r.stops.clear();
}

std::string timeLimitText(std::chrono::milliseconds limit) {
    auto count = limit.count();
    return count % 1000 == 0 ? fmt::format("timed out after {}s, stopped", count / 1000)
                             : fmt::format("timed out after {}ms, stopped", count);
}

std::string outputLimitText(size_t limit) {
    constexpr size_t kMiB = 1 << 20;
    return limit % kMiB == 0 ? fmt::format("output cut at {} MiB, stopped", limit / kMiB)
                             : fmt::format("output cut at {} bytes, stopped", limit);
}

}  // namespace quorbit

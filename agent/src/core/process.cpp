#include "core/process.hpp"

namespace quorbit {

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

#pragma once
// Setting a level (volume, brightness): the same two log lines and the same error reply.
#include <cstdint>
#include <string_view>

#include "core/log.hpp"
#include "protocol/command.hpp"

namespace quorbit {

// The request of a command that sets a level.
struct SetLevel {
    std::int64_t level = 0;
    void fields(RequestFields& f) { f.level("value", level); }
};

template <class Set>
void setLevel(const CommandContext& c, std::string_view name, std::string_view errorName, std::int64_t level, Set set) {
    logf("[HANDLER] Setting {} to {}", name, level);
    Status done = set(level);
    if (done) return;
    logf("[HANDLER] {} error: {}", errorName, done.error().message);
    c.respondError(done.error());
}

}  // namespace quorbit

#include "protocol/command.hpp"

namespace quorbit {

void CommandContext::respond(const JsonMap& reply) const { send(reply); }

void CommandContext::phoneGone() {
    for (auto& [type, state] : states_) state->phoneGone();
}

void CommandContext::takeBytes(std::string&& bytes) {
    if (!bytesTaker_) return respondError(Error{"bytes that no command expects"});
    auto taker = bytesTaker_;  // it may replace itself
    taker(*this, std::move(bytes));
}

void CommandContext::respondError(const Error& error) const { respond({{"type", "error"}, {"data", error.message}}); }

}  // namespace quorbit

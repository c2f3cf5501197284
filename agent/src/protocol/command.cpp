#include "protocol/command.hpp"

namespace quorbit {

void CommandContext::respond(const JsonMap& reply) const { send(reply); }

void CommandContext::phoneGone() {
    for (auto& [type, state] : states_) state->phoneGone();
}

void CommandContext::respondError(const Error& error) const { respond({{"type", "error"}, {"data", error.message}}); }

}  // namespace quorbit

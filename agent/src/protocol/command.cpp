#include "protocol/command.hpp"

namespace quorbit {

void CommandContext::respond(const JsonMap& reply) const { send(reply); }

void CommandContext::respondError(const Error& error) const { respond({{"type", "error"}, {"data", error.message}}); }

}  // namespace quorbit

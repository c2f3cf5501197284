// Device-control and query commands: thin conversions around one adapter call each.
#include "core/log.hpp"
#include "core/status.hpp"
#include "protocol/command_handler.hpp"

namespace quorbit {

void CommandHandler::handleOS(const Message&) {
    respond({{"type", "os"}, {"platform", adapter.GetPlatformName()}});
}

void CommandHandler::handleClientInfo(const Message& m) {
    std::string clientName = m.name.empty() ? m.platform : m.name;
    logf("[HANDLER] Client identified: {} ({})", clientName, m.platform);
    statusValues().setClientName(clientName);
}

}  // namespace quorbit

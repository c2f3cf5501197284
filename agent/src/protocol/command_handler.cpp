#include "protocol/command_handler.hpp"

#include "core/log.hpp"
#include "protocol/command_table.hpp"

namespace quorbit {

CommandHandler::CommandHandler(Platform& platform, PTYManager& ptyManager, SendFunc sendFunc)
    : context_{.platform = platform, .ptyManager = ptyManager, .send = std::move(sendFunc)} {}

void CommandHandler::HandleMessage(std::string_view bytes) {
    const auto& table = commandTable();
    auto message = decodeMessage(bytes, table.schema());
    if (!message) {
        logf("[HANDLER] Invalid JSON: {}", bytes);
        context_.respond({{"type", "error"}, {"data", "Invalid JSON"}});
        return;
    }
    logf("[HANDLER] Received: type={}", message->type());
    const CommandEntry* command = table.find(message->type());
    if (!command) {
        context_.respond({{"type", "error"}, {"data", fmt::format("Unknown command: {}", message->type())}});
        return;
    }
    command->run(context_, *message);
}

void CommandHandler::phoneGone() { context_.mirror.stop(); }

}  // namespace quorbit

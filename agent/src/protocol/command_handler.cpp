#include "protocol/command_handler.hpp"

#include "core/log.hpp"
#include "protocol/command_table.hpp"

namespace quorbit {

CommandHandler::CommandHandler(Platform& platform, PTYManager& ptyManager, SendFunc sendFunc)
    : context_(platform, ptyManager, std::move(sendFunc)) {}

void CommandHandler::HandleMessage(std::string_view bytes) {
    if (auto pending = runIfQuick(bytes)) run(*pending);
}

std::optional<PendingCommand> CommandHandler::runIfQuick(std::string_view bytes) {
    const auto& table = commandTable();
    auto message = decodeMessage(bytes, table.schema());
    if (!message) {
        logf("[HANDLER] Invalid JSON: {}", bytes);
        context_.respond({{"type", "error"}, {"data", "Invalid JSON"}});
        return std::nullopt;
    }
    logf("[HANDLER] Received: type={}", message->type());
    const CommandEntry* command = table.find(message->type());
    if (!command) {
        context_.respond({{"type", "error"}, {"data", fmt::format("Unknown command: {}", message->type())}});
        return std::nullopt;
    }
    PendingCommand pending{command, std::move(*message)};
    if (command->blocks == Blocks::Maybe) return pending;
    run(pending);
    return std::nullopt;
}

void CommandHandler::HandleBytes(std::string bytes) { context_.takeBytes(std::move(bytes)); }

void CommandHandler::run(PendingCommand& command) { command.entry->run(context_, command.message); }

void CommandHandler::phoneGone() { context_.phoneGone(); }

}  // namespace quorbit

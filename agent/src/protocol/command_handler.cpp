#include "protocol/command_handler.hpp"

#include "core/log.hpp"

namespace quorbit {

CommandHandler::CommandHandler(PlatformAdapter& adapter, PTYManager& ptyManager, SendFunc sendFunc)
    : adapter(adapter), ptyManager(ptyManager), sendFunc(std::move(sendFunc)) {}


// The one routing table: command type -> handler. Types match exactly, case included.
const std::map<std::string_view, CommandHandler::Command>& CommandHandler::commandTable() {
    static const std::map<std::string_view, Command> table = {
        // Device control and queries (commands_device.cpp)
        {"os", &CommandHandler::handleOS},
        {"lock", &CommandHandler::notAvailableYet},
        {"mute", &CommandHandler::notAvailableYet},
        {"game", &CommandHandler::notAvailableYet},
        {"kill", &CommandHandler::notAvailableYet},
        {"media", &CommandHandler::notAvailableYet},
        {"mouse", &CommandHandler::notAvailableYet},
        {"volume", &CommandHandler::notAvailableYet},
        {"sysinfo", &CommandHandler::notAvailableYet},
        {"tasklist", &CommandHandler::notAvailableYet},
        {"terminal", &CommandHandler::notAvailableYet},
        {"list_dir", &CommandHandler::notAvailableYet},
        {"shutdown", &CommandHandler::notAvailableYet},
        {"get_wifi", &CommandHandler::notAvailableYet},
        {"keyboard", &CommandHandler::notAvailableYet},
        {"keypress", &CommandHandler::notAvailableYet},
        {"list_apps", &CommandHandler::notAvailableYet},
        {"brightness", &CommandHandler::notAvailableYet},
        {"get_volume", &CommandHandler::notAvailableYet},
        {"launch_app", &CommandHandler::notAvailableYet},
        {"right_click", &CommandHandler::notAvailableYet},
        {"wifi_toggle", &CommandHandler::notAvailableYet},
        {"client_info", &CommandHandler::handleClientInfo},
        {"file_delete", &CommandHandler::notAvailableYet},
        {"notification", &CommandHandler::notAvailableYet},
        {"running_apps", &CommandHandler::notAvailableYet},
        {"set_clipboard", &CommandHandler::notAvailableYet},
        {"get_clipboard", &CommandHandler::notAvailableYet},
        {"get_brightness", &CommandHandler::notAvailableYet},
        {"mouse_relative", &CommandHandler::notAvailableYet},
        {"get_media_state", &CommandHandler::notAvailableYet},
        // Screenshots, file transfers and the screen mirror (commands_transfer.cpp)
        {"screenshot", &CommandHandler::handleScreenshot},
        {"file_download", &CommandHandler::handleFileDownload},
        {"file_upload", &CommandHandler::handleFileUpload},
        {"file_upload_chunk", &CommandHandler::handleFileUploadChunk},
        {"start_mirror", &CommandHandler::handleStartMirror},
        {"stop_mirror", &CommandHandler::handleStopMirror},
        // Terminal sessions (commands_terminal.cpp)
        {"pty_create", &CommandHandler::handlePtyCreate},
        {"pty_create_claude", &CommandHandler::handlePtyCreateClaude},
        {"pty_resize", &CommandHandler::handlePtyResize},
        {"pty_input", &CommandHandler::handlePtyInput},
        {"pty_close", &CommandHandler::handlePtyClose},
        {"pty_reconnect", &CommandHandler::handlePtyReconnect},
        {"list_sessions", &CommandHandler::handleListSessions},
    };
    return table;
}

void CommandHandler::HandleMessage(std::string_view bytes) {
    auto message = decodeMessage(bytes);
    if (!message) {
        logf("[HANDLER] Invalid JSON: {}", bytes);
        respond({{"type", "error"}, {"data", "Invalid JSON"}});
        return;
    }
    logf("[HANDLER] Received: type={}", message->type);
    const auto& table = commandTable();
    auto command = table.find(message->type);
    if (command == table.end()) {
        respond({{"type", "error"}, {"data", fmt::format("Unknown command: {}", message->type)}});
        return;
    }
    (this->*(command->second))(*message);
}

void CommandHandler::respond(const JsonMap& reply) const { sendFunc(reply); }

void CommandHandler::respondError(const Error& error) const {
    respond({{"type", "error"}, {"data", error.message}});
}

void CommandHandler::notAvailableYet(const Message& message) {
    respondError(Error{fmt::format("{} is not available yet", message.type)});
}

}  // namespace quorbit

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
        {"lock", &CommandHandler::handleLock},
        {"mute", &CommandHandler::handleMute},
        {"game", &CommandHandler::handleGame},
        {"kill", &CommandHandler::handleKill},
        {"media", &CommandHandler::handleMedia},
        {"mouse", &CommandHandler::handleMouse},
        {"volume", &CommandHandler::handleVolume},
        {"sysinfo", &CommandHandler::handleSysinfo},
        {"tasklist", &CommandHandler::handleTasklist},
        {"terminal", &CommandHandler::handleTerminal},
        {"list_dir", &CommandHandler::handleListDir},
        {"shutdown", &CommandHandler::handleShutdown},
        {"get_wifi", &CommandHandler::handleGetWifi},
        {"keyboard", &CommandHandler::handleKeyboard},
        {"keypress", &CommandHandler::handleKeypress},
        {"list_apps", &CommandHandler::handleListApps},
        {"brightness", &CommandHandler::handleBrightness},
        {"get_volume", &CommandHandler::handleGetVolume},
        {"launch_app", &CommandHandler::handleLaunchApp},
        {"right_click", &CommandHandler::handleRightClick},
        {"wifi_toggle", &CommandHandler::handleWifiToggle},
        {"client_info", &CommandHandler::handleClientInfo},
        {"file_delete", &CommandHandler::handleFileDelete},
        {"notification", &CommandHandler::handleNotification},
        {"running_apps", &CommandHandler::handleRunningApps},
        {"set_clipboard", &CommandHandler::handleSetClipboard},
        {"get_clipboard", &CommandHandler::handleGetClipboard},
        {"get_brightness", &CommandHandler::handleGetBrightness},
        {"mouse_relative", &CommandHandler::handleMouseRelative},
        {"get_media_state", &CommandHandler::handleGetMediaState},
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

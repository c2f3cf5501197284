#pragma once
// One per transport connection: decodes each message, picks the command from the table and runs
// it. It never knows which road it is on; replies leave through the send function it was given.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/platform_adapter.hpp"
#include "protocol/message.hpp"
#include "protocol/pending_uploads.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

class CommandHandler {
public:
    CommandHandler(PlatformAdapter& adapter, PTYManager& ptyManager, SendFunc sendFunc);
    ~CommandHandler();
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    void HandleMessage(std::string_view bytes);

private:
    using Command = void (CommandHandler::*)(const Message&);
    static const std::map<std::string_view, Command>& commandTable();

    void respond(const JsonMap& reply) const;
    void respondError(const Error& error) const;

    // Device control and queries (commands_device.cpp)
    void handleOS(const Message&);
    void handleClientInfo(const Message&);
    void handleVolume(const Message&);
    void handleGetVolume(const Message&);
    void handleMute(const Message&);
    void handleBrightness(const Message&);
    void handleGetBrightness(const Message&);
    void handleMouse(const Message&);
    void handleMouseRelative(const Message&);
    void handleRightClick(const Message&);
    void handleKeyboard(const Message&);
    void handleKeypress(const Message&);
    void handleGame(const Message&);
    void handleMedia(const Message&);
    void handleGetMediaState(const Message&);
    void handleSysinfo(const Message&);
    void handleTasklist(const Message&);
    void handleRunningApps(const Message&);
    void handleListApps(const Message&);
    void handleLaunchApp(const Message&);
    void handleKill(const Message&);
    void handleTerminal(const Message&);
    void handleLock(const Message&);
    void handleShutdown(const Message&);
    void handleNotification(const Message&);
    void handleSetClipboard(const Message&);
    void handleGetClipboard(const Message&);
    void handleGetWifi(const Message&);
    void handleWifiToggle(const Message&);
    void handleListDir(const Message&);
    void handleFileDelete(const Message&);

    // Screenshots, file transfers and the screen mirror (commands_transfer.cpp)
    void handleScreenshot(const Message&);
    void handleFileDownload(const Message&);
    void handleFileUpload(const Message&);
    void handleFileUploadChunk(const Message&);
    void handleStartMirror(const Message&);
    void handleStopMirror(const Message&);
    void writeUpload(const std::string& path, std::string_view base64Text);
    void endMirror();

    // Terminal sessions (commands_terminal.cpp)
    void handlePtyCreate(const Message&);
    void handlePtyCreateClaude(const Message&);
    void handlePtyResize(const Message&);
    void handlePtyInput(const Message&);
    void handlePtyClose(const Message&);
    void handlePtyReconnect(const Message&);
    void handleListSessions(const Message&);

    void notAvailableYet(const Message&);

    PlatformAdapter& adapter;
    PTYManager& ptyManager;
    SendFunc sendFunc;
    std::function<void()> mirrorCancelFunc;
    std::thread mirrorThread;  // the loop behind mirrorCancelFunc; joined before the next one starts
    PendingUploads uploadChunks;
};

}  // namespace quorbit

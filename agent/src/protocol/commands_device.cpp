// Device-control and query commands: thin conversions around one adapter call each.
#include <chrono>

#include "core/delayed_work.hpp"
#include "core/log.hpp"
#include "core/status.hpp"
#include "protocol/command_handler.hpp"
#include "protocol/field_conversions.hpp"

namespace quorbit {
namespace {

constexpr auto kMediaStateDelay = std::chrono::milliseconds(400);

JsonMap mediaState(PlatformAdapter& adapter) {
    JsonMap state = adapter.GetNowPlaying();
    state["type"] = "media_state";
    return state;
}

// Sets a level with its two log lines: the request, and the error when there is one.
template <class Set>
Status setLevel(std::string_view name, std::string_view errorName, std::int64_t level, Set set) {
    logf("[HANDLER] Setting {} to {}", name, level);
    Status done = set(level);
    if (!done) logf("[HANDLER] {} error: {}", errorName, done.error().message);
    return done;
}

template <class T>
Json toJson(const T& record) { return record.toJson(); }

}  // namespace

void CommandHandler::handleOS(const Message&) {
    respond({{"type", "os"}, {"platform", adapter.GetPlatformName()}});
}

void CommandHandler::handleClientInfo(const Message& m) {
    std::string clientName = m.name.empty() ? m.platform : m.name;
    logf("[HANDLER] Client identified: {} ({})", clientName, m.platform);
    statusValues().setClientName(clientName);
}

// Sound and display

void CommandHandler::handleVolume(const Message& m) {
    auto done = setLevel("volume", "Volume", parseLevel(m.value), [&](auto level) { return adapter.SetVolume(level); });
    if (!done) respondError(done.error());
}

void CommandHandler::handleGetVolume(const Message&) {
    respond({{"type", "volume_status"}, {"value", adapter.GetVolume().percent}});
}

void CommandHandler::handleMute(const Message&) {
    auto muted = adapter.IsMuted();
    if (!muted) return respondError(muted.error());
    (void)adapter.SetMute(!*muted);
}

void CommandHandler::handleBrightness(const Message& m) {
    auto done = setLevel("brightness", "Brightness", parseLevel(m.value),
                         [&](auto level) { return adapter.SetBrightness(level); });
    if (!done) respondError(done.error());
}

void CommandHandler::handleGetBrightness(const Message&) {
    respond({{"type", "brightness_status"}, {"value", adapter.GetBrightness().percent}});
}

// Input: nothing is answered, whatever happens.

void CommandHandler::handleMouse(const Message& m) { (void)adapter.MoveMouse(m.direction, stepLength(m.distance)); }
void CommandHandler::handleMouseRelative(const Message& m) { (void)adapter.MoveMouseRelative(m.dx, m.dy); }
void CommandHandler::handleRightClick(const Message&) { (void)adapter.RightClick(); }
void CommandHandler::handleKeyboard(const Message& m) { (void)adapter.TypeText(m.text); }
void CommandHandler::handleKeypress(const Message& m) { (void)adapter.PressKey(m.key); }
void CommandHandler::handleGame(const Message& m) { (void)adapter.GameControl(m.action); }

// Media

void CommandHandler::handleMedia(const Message& m) {
    (void)adapter.MediaControl(m.action);
    // Players need a moment to pick up the key before their new state is worth reporting. The
    // task owns copies of what it uses, so it may outlive this handler.
    DelayedWork::after(kMediaStateDelay, [send = sendFunc, &adapter = adapter] { send(mediaState(adapter)); });
}

void CommandHandler::handleGetMediaState(const Message&) { respond(mediaState(adapter)); }

// Processes, applications and system facts

void CommandHandler::handleSysinfo(const Message&) {
    respond({{"type", "sysinfo"}, {"data", adapter.GetSystemInfo()}});
}

void CommandHandler::handleTasklist(const Message&) {
    auto tasks = adapter.GetTaskList();
    if (!tasks) return respondError(tasks.error());
    respond({{"type", "tasklist"}, {"data", listOrNull(*tasks, toJson<TaskInfo>)}});
}

void CommandHandler::handleRunningApps(const Message&) {
    auto apps = adapter.GetRunningApps();
    if (!apps) return respondError(apps.error());
    respond({{"type", "running_apps"}, {"data", listOrNull(*apps, toJson<RunningAppInfo>)}});
}

void CommandHandler::handleListApps(const Message&) {
    auto apps = adapter.ListApps();
    if (!apps) return respondError(apps.error());
    respond({{"type", "app_list"}, {"data", listOrNull(*apps, toJson<AppInfo>)}});
}

void CommandHandler::handleLaunchApp(const Message& m) {
    logf("[HANDLER] Launching app: {}", m.text);
    if (auto done = adapter.LaunchApp(m.text); !done) respondError(done.error());
}

void CommandHandler::handleKill(const Message& m) {
    bool killed = adapter.KillProcess(parseProcessId(m.pid)).has_value();
    respond({{"type", "kill_result"}, {"success", killed}});
}

void CommandHandler::handleTerminal(const Message& m) {
    respond({{"type", "terminal"}, {"data", adapter.RunTerminalCommand(m.command)}});
}

// System

void CommandHandler::handleLock(const Message&) {
    logf("[HANDLER] Locking screen");
    if (auto done = adapter.LockScreen(); !done) respondError(done.error());
}

void CommandHandler::handleShutdown(const Message& m) {
    logf("[HANDLER] Shutdown action: {}", m.action);
    (void)adapter.Shutdown(m.action);
}

void CommandHandler::handleNotification(const Message& m) {
    logf("[HANDLER] Showing notification: {}", m.title);
    if (auto done = adapter.ShowNotification(m.title, m.text); !done) respondError(done.error());
}

void CommandHandler::handleSetClipboard(const Message& m) {
    logf("[HANDLER] Setting clipboard");
    if (auto done = adapter.SetClipboard(m.text); !done) respondError(done.error());
}

void CommandHandler::handleGetClipboard(const Message&) {
    auto text = adapter.GetClipboard();
    if (!text) return respondError(text.error());
    respond({{"type", "clipboard_content"}, {"data", *text}});
}

void CommandHandler::handleGetWifi(const Message&) {
    auto enabled = adapter.GetWiFiState();
    if (!enabled) return respondError(enabled.error());
    respond({{"type", "wifi_status"}, {"enabled", *enabled}});
}

void CommandHandler::handleWifiToggle(const Message& m) {
    logf("[HANDLER] Setting WiFi: {}", m.enabled);
    if (auto done = adapter.SetWiFi(m.enabled); !done) return respondError(done.error());
    respond({{"type", "wifi_status"}, {"enabled", m.enabled}});
}

// Files: the path goes to the adapter as given; expansion and policy are the adapter's work.

void CommandHandler::handleListDir(const Message& m) {
    logf("[HANDLER] Listing directory: {}", m.path);
    auto entries = adapter.ListDirectory(m.path);
    if (!entries) return respondError(entries.error());
    respond({{"type", "dir_listing"}, {"path", m.path}, {"data", listOrNull(*entries, toJson<FileEntry>)}});
}

void CommandHandler::handleFileDelete(const Message& m) {
    logf("[HANDLER] Deleting file: {}", m.path);
    if (auto done = adapter.DeleteFile(m.path); !done) return respondError(done.error());
    respond({{"type", "delete_result"}, {"success", true}});
}

}  // namespace quorbit

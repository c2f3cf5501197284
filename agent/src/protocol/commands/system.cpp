// The system: what it is, who is connected, locking, power and notifications.
#include <algorithm>
#include <array>

#include "core/log.hpp"
#include "core/status.hpp"
#include "protocol/command.hpp"

namespace quorbit {
namespace {

struct ClientInfo {
    std::string name;
    std::string platform;
    void fields(RequestFields& f) { f.text("name", name).text("platform", platform); }
};

struct PowerAction {
    std::string action;
    void fields(RequestFields& f) { f.text("action", action); }
};

struct Notification {
    std::string title;
    std::string text;
    void fields(RequestFields& f) { f.text("title", title).text("text", text); }
};

void reportOS(CommandContext& c, const NoFields&) {
    c.respond({{"type", "os"}, {"platform", c.platform.name}});
}

void identifyClient(CommandContext&, const ClientInfo& r) {
    std::string clientName = r.name.empty() ? r.platform : r.name;
    logf("[HANDLER] Client identified: {} ({})", clientName, r.platform);
    statusValues().setClientName(clientName);
}

void sendSystemInfo(CommandContext& c, const NoFields&) {
    c.respond({{"type", "sysinfo"}, {"data", c.platform.processes->GetSystemInfo()}});
}

void lockScreen(CommandContext& c, const NoFields&) {
    logf("[HANDLER] Locking screen");
    if (auto done = c.platform.power->LockScreen(); !done) c.respondError(done.error());
}

// A known action's outcome is not answered (the PC may be going down); an unknown one is.
void powerAction(CommandContext& c, const PowerAction& r) {
    logf("[HANDLER] Shutdown action: {}", r.action);
    constexpr std::array<std::string_view, 3> known = {"shutdown", "restart", "sleep"};
    if (std::find(known.begin(), known.end(), r.action) == known.end())
        return c.respondError(Error{fmt::format("unknown action: {}", r.action)});
    (void)c.platform.power->Shutdown(r.action);
}

void showNotification(CommandContext& c, const Notification& r) {
    logf("[HANDLER] Showing notification: {}", r.title);
    if (auto done = c.platform.notifications->ShowNotification(r.title, r.text); !done) c.respondError(done.error());
}

}  // namespace

namespace commands {

CommandList system() {
    return {
        {"os", reportOS, Blocks::Never},
        {"client_info", identifyClient, Blocks::Never},
        {"sysinfo", sendSystemInfo},
        {"lock", lockScreen},
        {"shutdown", powerAction},
        {"notification", showNotification},
    };
}

}  // namespace commands
}  // namespace quorbit

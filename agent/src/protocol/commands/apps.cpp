// Applications: those with windows, those that can be launched, and launching one.
#include "core/log.hpp"
#include "protocol/command.hpp"

namespace quorbit {
namespace {

struct LaunchApp {
    std::string name;
    void fields(RequestFields& f) { f.text("text", name); }
};

void sendRunningApps(CommandContext& c, const NoFields&) {
    auto apps = c.platform.apps->GetRunningApps();
    if (!apps) return c.respondError(apps.error());
    c.respond({{"type", "running_apps"}, {"data", listOrNull(*apps, [](const RunningAppInfo& a) { return a.toJson(); })}});
}

void sendAppList(CommandContext& c, const NoFields&) {
    auto apps = c.platform.apps->ListApps();
    if (!apps) return c.respondError(apps.error());
    c.respond({{"type", "app_list"}, {"data", listOrNull(*apps, [](const AppInfo& a) { return a.toJson(); })}});
}

void launchApp(CommandContext& c, const LaunchApp& r) {
    logf("[HANDLER] Launching app: {}", r.name);
    if (auto done = c.platform.apps->LaunchApp(r.name); !done) c.respondError(done.error());
}

}  // namespace

namespace commands {

CommandList apps() {
    return {
        {"running_apps", sendRunningApps},
        {"list_apps", sendAppList},
        {"launch_app", launchApp},
    };
}

}  // namespace commands
}  // namespace quorbit

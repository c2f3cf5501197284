// The application list and launches, from XDG desktop entries or programs on PATH.
#include <algorithm>

#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/linux_platform.hpp"

namespace quorbit {

Result<std::vector<AppInfo>> LinuxApps::ListApps() {
    std::vector<AppInfo> apps;
    for (auto& entry : desktopEntries()) apps.push_back({std::move(entry.name)});
    // Sorted without regard to case; names that differ only in case count once.
    auto key = [](const AppInfo& app) { return toLowerAscii(app.name); };
    std::stable_sort(apps.begin(), apps.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    apps.erase(std::unique(apps.begin(), apps.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
               apps.end());
    return apps;
}

Status LinuxApps::LaunchApp(const std::string& name) {
    ProcessSpec spec;
    spec.program = name;
    auto entries = desktopEntries();
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const DesktopEntry& e) { return wildcardMatch(name, e.name); });
    if (entry != entries.end()) {
        auto args = execArguments(*entry);
        if (args.empty()) return fail("desktop entry {} has no Exec line", entry->file.string());
        spec.program = args.front();
        spec.args.assign(args.begin() + 1, args.end());
    }
    auto started = startDetached(spec);
    if (!started) return std::unexpected(started.error());
    return ok;
}

}  // namespace quorbit

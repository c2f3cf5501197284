#include "platform/windows/windows_platform.hpp"

namespace quorbit {

Platform makePlatform() {
    return {
        .name = "windows",
        .sound = std::make_shared<WindowsSound>(),
        .brightness = std::make_shared<WindowsBrightness>(),
        .input = std::make_shared<WindowsInput>(),
        .capture = std::make_shared<WindowsCapture>(),
        .clipboard = std::make_shared<WindowsClipboard>(),
        .notifications = std::make_shared<WindowsNotifications>(),
        .power = std::make_shared<WindowsPower>(),
        .network = std::make_shared<WindowsNetwork>(),
        .processes = std::make_shared<WindowsProcesses>(),
        .apps = std::make_shared<WindowsApps>(),
        .files = std::make_shared<WindowsFiles>(),
        .nowPlaying = std::make_shared<WindowsNowPlaying>(),
    };
}

}  // namespace quorbit

#include "platform/linux/linux_platform.hpp"

#include "platform/linux/x11_capture.hpp"

namespace quorbit {

Platform makePlatform() {
    return {
        .name = "linux",
        .sound = std::make_shared<LinuxSound>(),
        .brightness = std::make_shared<LinuxBrightness>(),
        .input = std::make_shared<LinuxInput>(),
        .capture = std::make_shared<LinuxCapture>(),
        .clipboard = std::make_shared<LinuxClipboard>(),
        .notifications = std::make_shared<LinuxNotifications>(),
        .power = std::make_shared<LinuxPower>(),
        .network = std::make_shared<LinuxNetwork>(),
        .processes = std::make_shared<LinuxProcesses>(),
        .apps = std::make_shared<LinuxApps>(),
        .files = std::make_shared<LinuxFiles>(),
        .nowPlaying = std::make_shared<LinuxNowPlaying>(),
    };
}

Result<std::string> LinuxCapture::CaptureScreenMirrorFrame() { return captureScreenX11(960, 45); }
Result<std::string> LinuxCapture::CaptureScreenshot() { return captureScreenX11(1280, 75); }

}  // namespace quorbit

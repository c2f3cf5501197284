#include "platform/linux/linux_adapter.hpp"

#include "platform/linux/x11_capture.hpp"

namespace quorbit {

std::unique_ptr<PlatformAdapter> NewPlatformAdapter() {
    return std::make_unique<LinuxAdapter>();
}

std::string LinuxAdapter::GetPlatformName() { return "linux"; }

Result<std::string> LinuxAdapter::CaptureScreenMirrorFrame() { return captureScreenX11(960, 45); }
Result<std::string> LinuxAdapter::CaptureScreenshot() { return captureScreenX11(1280, 75); }

}  // namespace quorbit

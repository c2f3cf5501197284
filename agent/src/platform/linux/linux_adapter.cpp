#include "platform/linux/linux_adapter.hpp"

#include <thread>

namespace quorbit {
namespace {

// Operations whose Linux mechanism has not been built yet say so plainly.
std::unexpected<Error> notYet(std::string_view operation) { return fail("{} is not available on linux yet", operation); }

}  // namespace

std::unique_ptr<PlatformAdapter> NewPlatformAdapter() {
    std::thread(LinuxAdapter::startNowPlayingHelper).detach();
    return std::make_unique<LinuxAdapter>();
}

std::string LinuxAdapter::GetPlatformName() { return "linux"; }

Result<std::string> LinuxAdapter::CaptureScreenMirrorFrame() { return notYet("CaptureScreenMirrorFrame"); }
Result<std::string> LinuxAdapter::CaptureScreenshot() { return notYet("CaptureScreenshot"); }

}  // namespace quorbit

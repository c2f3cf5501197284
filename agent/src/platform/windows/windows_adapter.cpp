#include "platform/windows/windows_adapter.hpp"

#include <thread>

namespace quorbit {

std::unique_ptr<PlatformAdapter> NewPlatformAdapter() {
    std::thread(startNowPlayingHelper).detach();
    return std::make_unique<WindowsAdapter>();
}

std::string WindowsAdapter::GetPlatformName() { return "windows"; }

}  // namespace quorbit

#include "platform/windows/windows_adapter.hpp"

namespace quorbit {

std::unique_ptr<PlatformAdapter> NewPlatformAdapter() {
    return std::make_unique<WindowsAdapter>();
}

std::string WindowsAdapter::GetPlatformName() { return "windows"; }

}  // namespace quorbit

#include "wine.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quorbit::test {

std::vector<std::string> windowsLauncher(const std::string& agent) { return {kWine, agent}; }

std::string windowsPath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

bool windowsAgentAvailable() {
    return std::filesystem::exists(QUORBIT_WINDOWS_AGENT_BINARY) && std::filesystem::exists(kWine) &&
           std::getenv("WINEPREFIX") != nullptr;
}

}  // namespace quorbit::test

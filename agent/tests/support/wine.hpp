#pragma once
// Running quorbit-agent.exe from the Windows build under Wine, driven like the Linux agent.
#include <string>
#include <vector>

namespace quorbit::test {

inline constexpr const char* kWine = "/usr/lib/wine/wine64";

// Wine runs the Windows agent; the Linux agent's path that AgentProcess appends becomes an
// ignored first argument.
std::vector<std::string> windowsLauncher(const std::string& agent = QUORBIT_WINDOWS_AGENT_BINARY);

// The path as the Windows programs see it: Wine maps the root folder to drive Z.
std::string windowsPath(std::string unixPath);

// The Windows build, Wine and a Wine prefix are all there (scripts/test provides them).
bool windowsAgentAvailable();

}  // namespace quorbit::test

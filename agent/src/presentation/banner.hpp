#pragma once
#include <string>

namespace quorbit {

// Prints the start-up banner the companion reads, then raises the pairing notices when the agent
// runs without the companion.
void PrintStartupBanner(const std::string& code, const std::string& localIP, const std::string& signalingURL);

std::string startupBannerText(const std::string& code, const std::string& localIP,
                              const std::string& signalingURL, const std::string& platformName);

}  // namespace quorbit

#include "presentation/banner.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/host.hpp"
#include "presentation/qr_text.hpp"

namespace quorbit {

#ifdef _WIN32
constexpr const char* kPlatformName = "windows";
#else
constexpr const char* kPlatformName = "linux";
#endif

std::string startupBannerText(const std::string& code, const std::string& localIP,
                              const std::string& signalingURL, const std::string& platformName) {
    std::string out = "=== Quorbit Agent (Native) ===\n";
    out += fmt::format("Platform:  {}\n", platformName);
    out += fmt::format("LAN Mode:  ws://{}:6969\n", localIP);
    if (!signalingURL.empty()) {
        out += fmt::format("Signaling: {}\n", signalingURL);
        out += "WebRTC:    Ready for P2P connections\n";
    } else {
        out += "Signaling: Not configured (LAN mode only)\n";
    }
    out += "\n";
    out += fmt::format(">>> PAIRING CODE: {} <<<\n", code);
    out += fmt::format(">>> LOCAL IP:     {} <<<\n", localIP);
    out += "\n";
    out += GenerateQRText(code, signalingURL);
    out += browserQRText(code, localIP);
    out += "Waiting for connections...\n";
    return out;
}

void PrintStartupBanner(const std::string& code, const std::string& localIP, const std::string& signalingURL) {
    printOut(startupBannerText(code, localIP, signalingURL, kPlatformName));
    const char* shell = std::getenv("QUORBIT_DESKTOP_SHELL");
    if (shell == nullptr || *shell == '\0') showPairingNotices(code, localIP, signalingURL);
}

}  // namespace quorbit

// quorbit-agent: serves the phone on TCP 6969 (LAN) and, when configured, through a signaling
// server (remote). Start-up order matters: the port opens only after the banner.
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/log.hpp"
#include "core/status.hpp"
#include "lan/lan_server.hpp"
#include "platform/host.hpp"
#include "platform/platform.hpp"
#include "presentation/banner.hpp"
#include "startup.hpp"
#include "terminal/pty_manager.hpp"
#ifdef QUORBIT_HAVE_REMOTE
#include "remote/webrtc_agent.hpp"
#endif

using namespace quorbit;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Up to ten attempts, 500 ms apart; the port is usually held by an agent that is still dying.
void bindOrExit(LanServer& server) {
    Status bound;
    for (int attempt = 0; attempt < 10; ++attempt) {
        bound = server.listen(kAgentPort);
        if (bound) {
            logf("Listening on :{}", kAgentPort);
            return;
        }
        logf("Port {} not ready yet, retrying in 500ms... ({})", kAgentPort, bound.error().message);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    logf("Failed to bind port {} after retries: {}", kAgentPort, bound.error().message);
    std::exit(1);
}

// The remote road lives as long as the process; its retry loop never ends.
void startRemoteRoad(Platform& platform, PTYManager& ptyManager, std::string url, std::string deviceID,
                     std::string token) {
#ifdef QUORBIT_HAVE_REMOTE
    auto* agent = new WebRTCAgent(platform, ptyManager);
    agent->warmUp();
    std::thread([agent, url = std::move(url), deviceID = std::move(deviceID), token = std::move(token)] {
        while (true) {
            auto ended = agent->ConnectToSignaling(url, deviceID, token);
            logf("Warning: signaling connection failed: {}", ended ? "connection ended" : ended.error().message);
            logf("Will retry signaling in 5 seconds...");
            std::this_thread::sleep_for(std::chrono::seconds(5));
            logf("Reconnecting to signaling server...");
        }
    }).detach();
#else
    (void)platform, (void)ptyManager, (void)url, (void)deviceID, (void)token;
    logf("[WEBRTC] Remote access is not available in this build; serving the LAN only");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-v")) {
        printOut(fmt::format("quorbit-agent {} ({})\n", releaseVersion(), agentVersion()));
        return 0;
    }
    prepareProcess();

    Platform platform = makePlatform();
    PTYManager ptyManager;
    startPermissionsCheck();

    auto code = generatePairingCode();
    if (!code) {
        logf("[STARTUP] Cannot make a pairing code: {}", code.error().message);
        return 1;
    }
    statusValues().setPairingCode(*code);
    statusValues().localIP = getLocalIPAddr();

    std::string signalingURL = environment("SIGNALING_URL");
    std::string deviceID = environment("DEVICE_ID");
    std::string signalingToken = environment("SIGNALING_TOKEN");
    if (!signalingURL.empty() && !deviceID.empty()) startRemoteRoad(platform, ptyManager, signalingURL, deviceID, signalingToken);

    PrintStartupBanner(*code, statusValues().localIP, signalingURL);

    boost::asio::io_context io;
    LanServer server(io, platform, ptyManager, *code);
    killStaleListener(kAgentPort);
    bindOrExit(server);
    server.serve();

    unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    io.run();
    logf("http server stopped");
    std::exit(1);
}

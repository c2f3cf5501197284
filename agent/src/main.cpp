// quorbit-agent: serves the phone on TCP 6969 (LAN) and, when configured, through a signaling
// server (remote). Start-up order matters: the port opens only after the banner. It ends, in
// order and within two seconds, when asked to (a signal, Ctrl-C, a closed console).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/delayed_work.hpp"
#include "core/event_loop.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/status.hpp"
#include "lan/lan_server.hpp"
#include "lan/local_identity.hpp"
#include "platform/host.hpp"
#include "platform/platform.hpp"
#include "platform/socket_facts.hpp"
#include "presentation/banner.hpp"
#include "presentation/usage.hpp"
#include "session/session.hpp"
#include "terminal/pty_manager.hpp"
#if QUORBIT_WITH_REMOTE
#include "remote/remote_road.hpp"
#if RTC_ENABLE_MEDIA
#include "remote/screen_video_peer.hpp"
#include "video/video_peer.hpp"
#endif
#endif

using namespace quorbit;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

constexpr int kBindAttempts = 10;
constexpr auto kBindRetryDelay = std::chrono::milliseconds(500);  // the port is usually held by an agent still dying
// Shutdown's waits, within the two seconds a stop request is given: ended shells report their
// close to the phones, then the connections close.
constexpr auto kShellEndLimit = std::chrono::milliseconds(400);
constexpr auto kConnectionCloseLimit = std::chrono::milliseconds(500);

// The process's end, asked for once by whoever comes first (a signal, a console event, a port that
// never came free); main waits for it.
class Ending {
public:
    void request(int exitCode, std::string why) {
        std::lock_guard lock(mu_);
        if (requested_) return;
        requested_ = true;
        exitCode_ = exitCode;
        why_ = std::move(why);
        changed_.notify_all();
    }
    std::pair<int, std::string> wait() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return requested_; });
        return {exitCode_, why_};
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    bool requested_ = false;
    int exitCode_ = 0;
    std::string why_;
};

// Attempts the bind, then retries on the timer; the last failure ends the agent with status 1.
void bindWithRetries(LanServer& server, boost::asio::steady_timer& timer, Ending& ending, int attempt) {
    Status bound = server.listen(kAgentPort);
    if (bound) {
        logf("Listening on :{}", kAgentPort);
        server.serve();
        return;
    }
    logf("Port {} not ready yet, retrying in 500ms... ({})", kAgentPort, bound.error().message);
    timer.expires_after(kBindRetryDelay);
    timer.async_wait([&server, &timer, &ending, attempt, error = bound.error().message](boost::system::error_code ec) {
        if (ec) return;
        if (attempt + 1 < kBindAttempts) return bindWithRetries(server, timer, ending, attempt + 1);
        logf("Failed to bind port {} after retries: {}", kAgentPort, error);
        ending.request(1, "no port");
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exitCode = answerCommandLine({argv + 1, argv + argc})) return *exitCode;
    prepareProcess();

    auto& io = eventLoop();
    DelayedWork delayed(io);
    Ending ending;
    StopRequests stopRequests(io, [&ending](std::string what) { ending.request(0, std::move(what)); });

    Platform platform = makePlatform();
    PTYManager ptyManager;
#if QUORBIT_WITH_REMOTE && RTC_ENABLE_MEDIA
    provideVideoPeers(makeScreenVideoPeer);
#endif
    startNowPlayingHelper();  // one quick spawn, done before a phone can ask for the media state
    startPermissionsCheck();

    auto code = generatePairingCode();
    if (!code) {
        logf("[STARTUP] Cannot make a pairing code: {}", code.error().message);
        return 1;
    }
    statusValues().setPairingCode(*code);
    statusValues().localIP = getLocalIPAddr();

    SessionFactory newSession = [&platform, &ptyManager] { return Session::create(platform, ptyManager); };
    std::string signalingURL = environment("SIGNALING_URL");
    std::string deviceID = environment("DEVICE_ID");
    if (!signalingURL.empty() && !deviceID.empty()) {
#if QUORBIT_WITH_REMOTE
        startRemoteRoad({signalingURL, deviceID, environment("SIGNALING_TOKEN"), platform.name}, newSession);
#else
        logf("[WEBRTC] Remote access is not available in this build; serving the LAN only");
#endif
    }

    PrintStartupBanner(*code, statusValues().localIP, signalingURL);

    LanServer server(io, {newSession, peerRunsAsOurUser, openDescriptorLimit()}, *code);
    killStaleListener(kAgentPort);
    boost::asio::steady_timer bindRetry(io);
    bindWithRetries(server, bindRetry, ending, 0);

    // One thread runs the network and the timers; work that may block goes to the blocking pool.
    std::thread network([&io] { io.run(); });

    auto [exitCode, why] = ending.wait();
    // Every step is bounded: the shells and the command lines still running are killed outright, the phones' connections get a moment
    // to close, the now-playing helper about a second to end.
    logf("[SHUTDOWN] Stopping ({})", why);
    ptyManager.CloseAll(kShellEndLimit);
    stopRunningProcesses();
    if (!server.stop(kConnectionCloseLimit)) logLine("[SHUTDOWN] Some connections were still closing");
    stopNowPlayingHelper();
    delayed.stop();
    io.stop();
    network.join();
    logLine("[SHUTDOWN] Stopped");
    // Threads still inside a command (a child process, a file) or on the remote road are not
    // waited for: they end with the process.
    std::_Exit(exitCode);
}

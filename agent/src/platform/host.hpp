#pragma once
// Start-up and shutdown chores that differ by platform and sit outside the platform's interfaces.
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

namespace quorbit {

// Process-wide settings made first thing: a phone that vanishes mid-write must be an error value,
// not a signal that ends the agent (POSIX); a console must show the banner's UTF-8 (Windows).
void prepareProcess();

// Kills every other process listening on the TCP port, logs what was killed, then waits 300 ms.
void killStaleListener(int port);

// Schedules the check of the firewall rule, where the platform has one, as delayed work.
void startPermissionsCheck();

// Calls `stop`, on a thread of `io`, when the agent is asked to end: SIGINT or SIGTERM (POSIX);
// Ctrl-C, Ctrl-Break, closing the console, logging off or shutting down (Windows, where the last
// three end the process a few seconds after the request whatever happens). Requests after the
// first are ignored.
class StopRequests {
public:
    StopRequests(boost::asio::io_context& io, std::function<void(std::string what)> stop);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

// The now-playing helper: started once the agent runs (and again, on demand, whenever it has
// ended); stopped at shutdown, within about a second, after which it never starts again.
void startNowPlayingHelper();
void stopNowPlayingHelper();

// Tells the person at the PC the pairing code when the agent runs without the companion:
// returns once the notification has been raised (the dialog, where there is one, stays open).
void showPairingNotices(const std::string& code, const std::string& localIP,
                        const std::string& signalingURL);

}  // namespace quorbit

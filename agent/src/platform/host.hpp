#pragma once
// Start-up chores that differ by platform and sit outside the platform's interfaces.
#include <string>

namespace quorbit {

// Process-wide settings made first thing: a phone that vanishes mid-write must be an error value,
// not a signal that ends the agent (POSIX); a console must show the banner's UTF-8 (Windows).
void prepareProcess();

// Kills every other process listening on the TCP port, logs what was killed, then waits 300 ms.
void killStaleListener(int port);

// Starts the background check of the firewall rule, where the platform has one.
void startPermissionsCheck();

// Tells the person at the PC the pairing code when the agent runs without the companion:
// returns once the notification has been raised (the dialog, where there is one, stays open).
void showPairingNotices(const std::string& code, const std::string& localIP,
                        const std::string& signalingURL);

}  // namespace quorbit

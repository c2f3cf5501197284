#pragma once
// Process-wide status values. `statusMu` is held only while one of them is read or changed,
// never while anything is sent or written.
#include <cstdint>
#include <mutex>
#include <string>

namespace quorbit {

struct StatusSnapshot {
    std::string pairingCode;
    std::int64_t connectedClients = 0;
    std::string clientName;
};

class StatusValues {
public:
    void setPairingCode(std::string code);
    void addConnectedClients(std::int64_t delta);
    void setClientName(std::string name);
    StatusSnapshot snapshot() const;

    // Written once at start-up, before any reader exists.
    std::string localIP = "0.0.0.0";

private:
    mutable std::mutex statusMu;
    StatusSnapshot values_;
};

StatusValues& statusValues();

// The short revision the executable was built from.
const char* agentVersion();

// The release number of the tree it was built from (major.minor.patch).
const char* releaseVersion();

}  // namespace quorbit

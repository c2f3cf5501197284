#pragma once
// The remote road's life in the agent: one signaling connection at a time, on the blocking pool
// (its reads block); after one ends, the next starts on a timer, and none once shutdown has begun.
#include <string>

#include "session/session.hpp"

namespace quorbit {

struct RemoteRoadSettings {
    std::string signalingURL;
    std::string deviceID;
    std::string token;
    std::string platformName;  // announced to the signaling server
};

// Returns at once; the phone that comes by this road gets one Session from `newSession`.
void startRemoteRoad(RemoteRoadSettings settings, const SessionFactory& newSession);

}  // namespace quorbit

#pragma once
// The remote road: one signaling connection at a time and the WebRTC peer connection whose data
// channel carries the command protocol. Nothing of the WebRTC library shows through this header.
#include <memory>
#include <string>

#include "core/error.hpp"
#include "session/session.hpp"

namespace quorbit {

class WebRTCAgent {
public:
    // `platformName` is announced to the signaling server.
    WebRTCAgent(const SessionFactory& newSession, std::string platformName);
    ~WebRTCAgent();
    WebRTCAgent(const WebRTCAgent&) = delete;
    WebRTCAgent& operator=(const WebRTCAgent&) = delete;

    // Starts the stack's threads, so that the first phone does not wait for them.
    void warmUp();

    // Runs one signaling connection; returns only when it could not open or has ended, always
    // with the reason.
    Status ConnectToSignaling(const std::string& signalingURL, const std::string& deviceID, const std::string& token);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorbit

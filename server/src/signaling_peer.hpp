#pragma once
// One signaling WebSocket as the hub sees it: it can be sent text and be closed, from any thread.
#include <functional>
#include <string>

namespace quorbit::server {

class SignalingPeer {
public:
    virtual ~SignalingPeer() = default;
    virtual void send(std::string text) = 0;
    // Ends the connection; `reason` goes in the close frame.
    virtual void close(std::string reason) = 0;

    // Set once, before the connection's first read.
    std::function<void(std::string)> onMessage;
    std::function<void()> onClose;
};

}  // namespace quorbit::server

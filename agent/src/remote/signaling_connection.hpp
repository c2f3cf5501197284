#pragma once
// One WebSocket connection to the signaling server (ws or wss, through an HTTP CONNECT proxy
// when the environment names one, on Windows else through the user's proxy settings). Reads
// happen on the thread that calls read(); writes may come from any thread and are queued so
// that every message leaves whole.
#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "remote/signaling_url.hpp"

namespace quorbit {

// Queues one text message; dropped without a word once the connection has ended.
using SignalingWrite = std::function<void(std::string text)>;

class SignalingConnection {
public:
    virtual ~SignalingConnection() = default;  // closes the socket, without a close message

    // The next message. Only pings and pongs renew the read deadline; when it passes, or the
    // connection is lost or closed by the server, this fails.
    virtual Result<std::string> read() = 0;
    virtual SignalingWrite writer() = 0;
};

// The opening handshake (proxy tunnel and TLS included) must finish within 45 s.
Result<std::unique_ptr<SignalingConnection>> dialSignaling(const std::string& url,
                                                           const EnvironmentLookup& environment);

}  // namespace quorbit

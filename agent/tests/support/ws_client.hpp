#pragma once
// A real WebSocket client for the agent's LAN endpoint, with time limits on every wait.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lan/sealed_frames.hpp"

namespace quorbit::test {

using namespace std::chrono_literals;

class WsClient {
public:
    // `headers` are added to the handshake, or replace its Host. With `source`, the connection
    // leaves from that local address.
    explicit WsClient(const std::string& host = "127.0.0.1", const std::string& path = "/",
                      const std::string& port = "6969", const std::map<std::string, std::string>& headers = {},
                      const std::string& source = "");
    ~WsClient();

    void sendText(const std::string& text);
    // The next message, or nothing when the connection ended or the time ran out.
    std::optional<std::string> read(std::chrono::milliseconds timeout = 5s);
    // True when the agent closed the connection (read ends without a message).
    bool closedByPeer(std::chrono::milliseconds timeout = 5s);
    // Sends the pairing message and returns the reply.
    std::optional<std::string> pair(const std::string& code);
    // Pairs as the browser page does; true when the agent welcomed it. From then on sendText and
    // read seal and open every message.
    bool pairSealed(const std::string& code);
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<FrameSealer> sealer_;
    std::unique_ptr<FrameOpener> opener_;
    bool closed_ = false;
};

}  // namespace quorbit::test

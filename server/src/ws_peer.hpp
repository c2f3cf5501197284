#pragma once
// A signaling WebSocket on a plain or TLS stream: a bounded write queue on the connection's strand,
// a ping every 20 s (the device's read deadline counts only pings), closed when nothing arrives, not
// even a pong, in the 20 s after one; messages of at most 64 KiB and at most 100 in any 10 s.
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "connection_slots.hpp"
#include "http_util.hpp"
#include "signaling_peer.hpp"

namespace quorbit::server {

template <class Stream>
class WsPeer final : public SignalingPeer, public std::enable_shared_from_this<WsPeer<Stream>> {
public:
    WsPeer(Stream&& stream, ConnectionSlots::Slot slot);

    // Completes the upgrade, then hands itself to `attach` and starts reading.
    void run(Request request, std::function<void(std::shared_ptr<SignalingPeer>)> attach);
    void send(std::string text) override;
    void close(std::string reason) override;

private:
    void read();
    void writeNext();
    void closeNow(std::string reason);
    void ended();

    boost::beast::websocket::stream<Stream> ws_;
    ConnectionSlots::Slot slot_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    std::chrono::steady_clock::time_point windowStart_{};
    int windowMessages_ = 0;
    std::string closeReason_;
    bool closing_ = false, closeSent_ = false, ended_ = false;
};

}  // namespace quorbit::server

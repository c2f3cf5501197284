#pragma once
// Plain HTTP on port 6969: "/status" answers the status report, every other path is the LAN
// WebSocket endpoint.
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/error.hpp"
#include "core/rate_limited_log.hpp"
#include "lan/live_connections.hpp"
#include "lan/pairing_throttle.hpp"
#include "lan/peer_owner_lookup.hpp"
#include "lan/unpaired_connections.hpp"
#include "session/session.hpp"

namespace quorbit {

inline constexpr unsigned short kAgentPort = 6969;

// A socket on the loop that names the loop's executor type: its operations go through no
// type-erased executor.
using LoopSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

// Limits on what a stranger can make the agent hold or wait for.
inline constexpr std::chrono::seconds kRequestTimeLimit{10};  // a request head and body, or a reply's write
inline constexpr std::chrono::seconds kPairingTimeLimit{10};  // WebSocket handshake plus pairing message
inline constexpr size_t kRequestBodyLimit = 4 * 1024;         // no request of ours has a body
// What a request may make us hold at once: a head of the parser's 8 KiB and the body limit.
inline constexpr size_t kRequestBufferLimit = 8 * 1024 + kRequestBodyLimit;
// A paired phone that sends nothing is pinged after half of this and closed after all of it.
inline constexpr std::chrono::seconds kPairedIdleLimit{30};
// The largest message a phone has reason to send: a 50 MiB file whole, in base64, with its
// JSON envelope.
inline constexpr size_t kMessageLimit = (50 * 1024 * 1024 + 2) / 3 * 4 + 64 * 1024;

// What the LAN road needs of the rest of the agent: a Session for each phone that pairs, and what
// the system knows of its sockets.
struct LanHost {
    SessionFactory newSession;
    PeerOwnerLookup::Check peerRunsAsOurUser;
    size_t openDescriptorLimit = 0;  // how many descriptors this process may hold open at once
};

// What every LAN connection shares.
struct LanContext {
    LanContext(LanHost host, std::string startupCode, std::string machineName, size_t unpairedLimit)
        : newSession(std::move(host.newSession)),
          startupCode(std::move(startupCode)),
          machineName(std::move(machineName)),
          unpaired(unpairedLimit),
          peerOwners(std::move(host.peerRunsAsOurUser)) {}

    SessionFactory newSession;
    std::string startupCode;  // the code a LAN client must present, whatever signaling assigns later
    std::string machineName;  // a Host header may name the PC by it
    PairingThrottle throttle;
    UnpairedConnections unpaired;
    LiveConnections live;
    RateLimitedLog refusedRequests{std::chrono::seconds(60)};
    RateLimitedLog refusedConnections{std::chrono::seconds(60)};
    RateLimitedLog busyPairing{std::chrono::seconds(60)};
    RateLimitedLog badUpgrades{std::chrono::seconds(60)};
    RateLimitedLog unpairedClients{std::chrono::seconds(60)};
    PeerOwnerLookup peerOwners;
};

class LanServer {
public:
    LanServer(boost::asio::io_context& io, LanHost host, std::string startupCode);

    // Listens on every local address, IPv4 and IPv6, with SO_REUSEADDR (SO_EXCLUSIVEADDRUSE on
    // Windows) set before the bind.
    Status listen(unsigned short port);
    // Accepts connections until stop().
    void serve();
    // Stops accepting and closes every LAN WebSocket connection; true when all were gone within
    // `limit`.
    bool stop(std::chrono::milliseconds limit);

private:
    void acceptNext();
    void admit(LoopSocket socket);
    static void refuse(LanContext& context, LoopSocket& socket,
                       const boost::asio::ip::tcp::endpoint& peer);
    void shedOneConnection();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    std::chrono::milliseconds retryDelay_;
    // Held only to be given up: when descriptors run out, closing it makes room to accept and
    // close the waiting connection, so the backlog drains instead of failing over and over.
    boost::asio::ip::tcp::socket spare_;
    RateLimitedLog acceptErrors_{std::chrono::seconds(10)};
    std::shared_ptr<LanContext> context_;
};

}  // namespace quorbit

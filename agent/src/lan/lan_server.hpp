#pragma once
// Plain HTTP on port 6969: "/status" answers the status report, every other path is the LAN
// WebSocket endpoint.
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/error.hpp"
#include "lan/pairing_throttle.hpp"
#include "platform/platform_adapter.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

inline constexpr unsigned short kAgentPort = 6969;

// What every LAN connection shares.
struct LanContext {
    LanContext(PlatformAdapter& adapter, PTYManager& ptyManager, std::string startupCode)
        : adapter(adapter), ptyManager(ptyManager), startupCode(std::move(startupCode)) {}

    PlatformAdapter& adapter;
    PTYManager& ptyManager;
    std::string startupCode;  // the code a LAN client must present, whatever signaling assigns later
    PairingThrottle throttle;
};

class LanServer {
public:
    LanServer(boost::asio::io_context& io, PlatformAdapter& adapter, PTYManager& ptyManager,
              std::string startupCode);

    // Listens on every local address, IPv4 and IPv6, with SO_REUSEADDR (SO_EXCLUSIVEADDRUSE on
    // Windows) set before the bind.
    Status listen(unsigned short port);
    // Accepts connections for the rest of the process's life.
    void serve();

private:
    void acceptNext();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    std::shared_ptr<LanContext> context_;
};

}  // namespace quorbit

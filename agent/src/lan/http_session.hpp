#pragma once
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "lan/lan_server.hpp"

namespace quorbit {

// Reads HTTP requests from one accepted socket: "/status" is answered here, any other path is
// upgraded to the LAN WebSocket.
void startHttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<LanContext> context);

}  // namespace quorbit

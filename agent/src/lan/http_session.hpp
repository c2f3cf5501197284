#pragma once
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "lan/lan_server.hpp"
#include "lan/unpaired_connections.hpp"

namespace quorbit {

// Reads HTTP requests from one accepted socket: "/status" is answered here, any other path is
// upgraded to the LAN WebSocket. Requests that do not name this machine are refused.
void startHttpSession(LoopSocket socket, std::shared_ptr<LanContext> context,
                      UnpairedConnections::Ticket ticket);

}  // namespace quorbit

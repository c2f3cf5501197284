#pragma once
#include <memory>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "lan/lan_server.hpp"
#include "lan/unpaired_connections.hpp"

namespace quorbit {

// Upgrades the request and serves one phone: pairing first, then commands until it goes away.
// The connection counts as unpaired (holds `ticket`) until it pairs.
void startLanConnection(LoopSocket socket,
                        boost::beast::http::request<boost::beast::http::string_body> request,
                        std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket);

}  // namespace quorbit

#include "lan/peer_address.hpp"

#include <fmt/format.h>

namespace quorbit {

boost::asio::ip::address unmapAddress(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::string formatPeer(const boost::asio::ip::tcp::endpoint& endpoint) {
    auto address = unmapAddress(endpoint.address());
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
    return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

bool isLoopback(const boost::asio::ip::address& address) { return unmapAddress(address).is_loopback(); }

}  // namespace quorbit

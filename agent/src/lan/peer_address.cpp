#include "lan/peer_address.hpp"

#include <algorithm>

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

std::string senderKey(const boost::asio::ip::address& address) {
    auto plain = unmapAddress(address);
    if (plain.is_loopback()) return "loopback";
    if (plain.is_v4()) return plain.to_string();
    auto bytes = plain.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace quorbit

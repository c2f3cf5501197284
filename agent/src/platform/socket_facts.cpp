#include "platform/socket_facts.hpp"

namespace quorbit {

namespace ip = boost::asio::ip;

ip::tcp::endpoint inIPv6Form(const ip::tcp::endpoint& endpoint) {
    if (endpoint.address().is_v6()) return endpoint;
    return {ip::make_address_v6(ip::v4_mapped, endpoint.address().to_v4()), endpoint.port()};
}

// The peer's socket is the one whose own end is our far end, and whose far end is ours.
bool peerRunsAsOurUser(const ip::tcp::endpoint& local, const ip::tcp::endpoint& remote) {
    return socketOwnedByOurUser(inIPv6Form(remote), inIPv6Form(local));
}

}  // namespace quorbit

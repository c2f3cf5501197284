#pragma once
// Who a request comes from: the peer, or behind trusted proxies the nearest address in
// X-Forwarded-For that is not one of them. A proxy that is not named is not believed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/error.hpp"

namespace quorbit::server {

class TrustedProxies {
public:
    // Addresses ("10.0.0.2") and networks ("10.0.0.0/8", "fd00::/8").
    static Result<TrustedProxies> parse(const std::vector<std::string>& entries);

    bool contains(const boost::asio::ip::address& address) const;
    boost::asio::ip::address client(const boost::asio::ip::address& peer, std::string_view forwardedFor) const;

private:
    struct Network {
        boost::asio::ip::address base;
        unsigned prefix;
    };
    std::vector<Network> networks_;
};

}  // namespace quorbit::server

#include "client_address.hpp"

#include <charconv>

#include "lan/peer_address.hpp"

namespace quorbit::server {

namespace net = boost::asio;

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::vector<unsigned char> bytesOf(const net::ip::address& address) {
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    auto bytes = address.to_v6().to_bytes();
    return {bytes.begin(), bytes.end()};
}

bool samePrefix(const net::ip::address& a, const net::ip::address& b, unsigned prefix) {
    if (a.is_v4() != b.is_v4()) return false;
    auto bytesA = bytesOf(a), bytesB = bytesOf(b);
    for (unsigned bit = 0; bit < prefix; ++bit) {
        unsigned mask = 0x80u >> (bit % 8);
        if ((bytesA[bit / 8] & mask) != (bytesB[bit / 8] & mask)) return false;
    }
    return true;
}

}  // namespace

Result<TrustedProxies> TrustedProxies::parse(const std::vector<std::string>& entries) {
    TrustedProxies proxies;
    for (const auto& entry : entries) {
        auto slash = entry.find('/');
        boost::system::error_code ec;
        auto base = net::ip::make_address(entry.substr(0, slash), ec);
        if (ec) return fail("trusted_proxies: {} is no address", entry);
        base = unmapAddress(base);
        unsigned width = base.is_v4() ? 32 : 128, prefix = width;
        if (slash != std::string::npos) {
            auto digits = std::string_view(entry).substr(slash + 1);
            auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
            if (err != std::errc() || end != digits.data() + digits.size() || prefix > width)
                return fail("trusted_proxies: {} has a bad prefix", entry);
        }
        proxies.networks_.push_back({base, prefix});
    }
    return proxies;
}

bool TrustedProxies::contains(const net::ip::address& address) const {
    auto plain = unmapAddress(address);
    for (const auto& network : networks_)
        if (samePrefix(plain, network.base, network.prefix)) return true;
    return false;
}

net::ip::address TrustedProxies::client(const net::ip::address& peer, std::string_view forwardedFor) const {
    auto current = unmapAddress(peer);
    // From the right: each hop that is a trusted proxy tells who came before it.
    while (contains(current) && !forwardedFor.empty()) {
        auto comma = forwardedFor.rfind(',');
        auto hop = trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
        forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
        boost::system::error_code ec;
        auto address = net::ip::make_address(hop, ec);
        if (ec) break;  // garbage: the last trusted hop is as far as we know
        current = unmapAddress(address);
    }
    return current;
}

}  // namespace quorbit::server

#include "lan/request_guard.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "core/text.hpp"

namespace quorbit {
namespace {

struct Authority {
    std::string name;  // lower case, without brackets
    std::string port;  // decimal without leading zeros, or empty
    bool bracketed = false;
};

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    }) && std::stoul(std::string(text)) <= 65535;
}

// "name", "name:port", "[v6]", "[v6]:port"; a bare IPv6 address is taken whole.
std::optional<Authority> parseAuthority(std::string_view text) {
    Authority authority;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        authority.name = text.substr(1, close - 1);
        authority.bracketed = true;
        text.remove_prefix(close + 1);
        if (!text.empty()) {
            if (!text.starts_with(':') || !isPort(text.substr(1))) return std::nullopt;
            authority.port = std::to_string(std::stoul(std::string(text.substr(1))));
        }
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        authority.name = text;
        authority.bracketed = true;
    } else {
        auto colon = text.find(':');
        authority.name = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            if (!isPort(text.substr(colon + 1))) return std::nullopt;
            authority.port = std::to_string(std::stoul(std::string(text.substr(colon + 1))));
        }
    }
    if (authority.name.empty()) return std::nullopt;
    authority.name = toLowerAscii(authority.name);
    return authority;
}

bool isIPLiteral(const Authority& authority) {
    boost::system::error_code ec;
    if (authority.bracketed) boost::asio::ip::make_address_v6(authority.name, ec);
    else boost::asio::ip::make_address_v4(authority.name, ec);
    return !ec;
}

}  // namespace

bool isOwnHost(std::string_view host, std::string_view machineName) {
    auto authority = parseAuthority(host);
    if (!authority) return false;
    if (isIPLiteral(*authority)) return true;
    if (authority->bracketed) return false;
    std::string name = authority->name;
    if (name.ends_with('.')) name.pop_back();  // the absolute form of the same name
    std::string machine = toLowerAscii(machineName);
    return name == "localhost" || (!machine.empty() && (name == machine || name == machine + ".local"));
}

bool isOwnOrigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view scheme = "http://";
    if (origin.size() <= scheme.size() || toLowerAscii(origin.substr(0, scheme.size())) != scheme) return false;
    auto fromOrigin = parseAuthority(origin.substr(scheme.size()));
    auto fromHost = parseAuthority(host);
    if (!fromOrigin || !fromHost) return false;
    auto port = [](const Authority& authority) { return authority.port.empty() ? std::string("80") : authority.port; };
    return fromOrigin->name == fromHost->name && fromOrigin->bracketed == fromHost->bracketed &&
           port(*fromOrigin) == port(*fromHost);
}

}  // namespace quorbit

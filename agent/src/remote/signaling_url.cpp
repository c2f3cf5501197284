#include "remote/signaling_url.hpp"

#include <cstdlib>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <fmt/format.h>

#include "core/text.hpp"

namespace quorbit {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string defaultPort(std::string_view scheme) {
    return scheme == "wss" || scheme == "https" ? "443" : "80";
}

bool isLoopback(std::string_view host) {
    if (toLowerAscii(host) == "localhost" || toLowerAscii(host).ends_with(".localhost")) return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(host), ec);
    return !ec && address.is_loopback();
}

template <class Bytes>
bool samePrefix(const Bytes& a, const Bytes& b, int bits) {
    for (int i = 0; i < bits && i < int(a.size() * 8); ++i)
        if (((a[i / 8] ^ b[i / 8]) >> (7 - i % 8)) & 1) return false;
    return true;
}

// One NO_PROXY entry: "*", a host or domain (".example.com" and "example.com" both cover
// sub-domains), an IP address or CIDR block, each optionally with ":port".
bool noProxyMatches(std::string entry, const URLParts& target) {
    entry = toLowerAscii(trimSpace(entry));
    if (entry.empty()) return false;
    if (entry == "*") return true;
    std::string host = toLowerAscii(target.host);

    if (auto slash = entry.find('/'); slash != std::string::npos) {
        boost::system::error_code ec;
        auto address = boost::asio::ip::make_address(host, ec);
        if (ec) return false;
        auto network = entry.substr(0, slash);
        int bits = std::atoi(entry.c_str() + slash + 1);
        auto base = boost::asio::ip::make_address(network, ec);
        if (ec || base.is_v4() != address.is_v4()) return false;
        if (address.is_v4()) return samePrefix(address.to_v4().to_bytes(), base.to_v4().to_bytes(), bits);
        return samePrefix(address.to_v6().to_bytes(), base.to_v6().to_bytes(), bits);
    }

    std::string entryHost = entry, entryPort;
    if (entry.front() == '[') {
        auto close = entry.find(']');
        entryHost = entry.substr(1, close - 1);
        if (close + 1 < entry.size() && entry[close + 1] == ':') entryPort = entry.substr(close + 2);
    } else if (auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon) {
        entryHost = entry.substr(0, colon);
        entryPort = entry.substr(colon + 1);
    }
    if (!entryPort.empty() && entryPort != target.port) return false;
    if (entryHost.starts_with(".")) entryHost.erase(0, 1);
    if (entryHost.starts_with("*.")) entryHost.erase(0, 2);
    return host == entryHost || host.ends_with("." + entryHost);
}

std::string firstSet(const EnvironmentLookup& environment, const char* upper, const char* lower) {
    std::string value = environment(upper);
    return value.empty() ? environment(lower) : value;
}

}  // namespace

std::string deviceURL(std::string_view signalingURL, const DeviceURLFields& fields) {
    std::string base(signalingURL);
    replaceAll(base, "https://", "wss://");
    replaceAll(base, "http://", "ws://");
    return fmt::format("{}/ws/device?device_id={}&token={}&name={}&platform={}&pairing_code={}", base,
                       fields.deviceID, fields.token, fields.name, fields.platform, fields.pairingCode);
}

std::string deviceName() {
    boost::system::error_code ec;
    std::string name = boost::asio::ip::host_name(ec);
    return ec || name.empty() ? "Desktop" : name;
}

std::string URLParts::hostPort() const {
    return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

Result<URLParts> parseURL(std::string_view url) {
    URLParts parts;
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return fail("malformed URL: missing scheme");
    parts.scheme = toLowerAscii(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    auto pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    parts.target = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    if (parts.target.starts_with("?")) parts.target = "/" + parts.target;
    if (auto fragment = parts.target.find('#'); fragment != std::string::npos) parts.target.erase(fragment);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userinfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view port;
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("malformed URL: unclosed IPv6 address");
        parts.host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return fail("malformed URL: junk after IPv6 address");
            port = authority.substr(close + 2);
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        parts.host = std::string(authority.substr(0, colon));
        port = authority.substr(colon + 1);
    } else {
        parts.host = std::string(authority);
    }
    if (parts.host.empty()) return fail("malformed URL: missing host");
    parts.port = port.empty() ? defaultPort(parts.scheme) : std::string(port);
    if (parts.port.find_first_not_of("0123456789") != std::string::npos) return fail("malformed URL: invalid port");
    return parts;
}

std::string processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Result<std::optional<URLParts>> proxyFor(const URLParts& target, const EnvironmentLookup& environment) {
    if (isLoopback(target.host)) return std::nullopt;
    std::string proxy = target.secure() ? firstSet(environment, "HTTPS_PROXY", "https_proxy")
                                        : firstSet(environment, "HTTP_PROXY", "http_proxy");
    if (proxy.empty()) return std::nullopt;
    std::string noProxy = firstSet(environment, "NO_PROXY", "no_proxy");
    for (size_t start = 0; start <= noProxy.size();) {
        size_t comma = noProxy.find(',', start);
        if (comma == std::string::npos) comma = noProxy.size();
        if (noProxyMatches(noProxy.substr(start, comma - start), target)) return std::nullopt;
        start = comma + 1;
    }
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    auto parts = parseURL(proxy);
    if (!parts) return wrap("invalid proxy address", parts.error());
    if (parts->scheme != "http") return fail("proxy scheme {} not supported", parts->scheme);
    return parts;
}

}  // namespace quorbit

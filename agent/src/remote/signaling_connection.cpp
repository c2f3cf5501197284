#include "remote/signaling_connection.hpp"

#include "remote/signaling_socket.hpp"

namespace quorbit {

Result<std::unique_ptr<SignalingConnection>> dialSignaling(const std::string& url, const EnvironmentLookup& environment) {
    auto parts = parseURL(url);
    if (!parts) return std::unexpected(parts.error());
    if (parts->scheme != "ws" && parts->scheme != "wss") return fail("malformed ws or wss URL");
    auto proxy = proxyFor(*parts, environment);
    if (!proxy) return std::unexpected(proxy.error());
    return openSignalingSocket(*parts, *proxy);
}

}  // namespace quorbit

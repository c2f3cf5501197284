#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/tcp_table.hpp"
#include "platform/socket_facts.hpp"

namespace quorbit {
namespace {

namespace ip = boost::asio::ip;

template <class Number>
std::optional<Number> hexNumber(std::string_view text) {
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "0100007F:1B39" (IPv4) or 32 hex digits and a port (IPv6): the kernel prints each 32-bit word
// of the address as it lies in memory, so the bytes come back by copying the words.
std::optional<ip::tcp::endpoint> parseTableEndpoint(std::string_view text) {
    auto colon = text.find(':');
    if (colon != 8 && colon != 32) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (size_t word = 0; word < colon / 8; ++word) {
        auto value = hexNumber<std::uint32_t>(text.substr(word * 8, 8));
        if (!value) return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &*value, 4);
    }
    auto port = hexNumber<unsigned short>(text.substr(colon + 1));
    if (!port) return std::nullopt;
    if (colon == 8) return inIPv6Form({ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}), *port});
    return ip::tcp::endpoint(ip::address_v6(bytes), *port);
}

}  // namespace

bool socketOwnedByOurUser(const ip::tcp::endpoint& ownEnd, const ip::tcp::endpoint& farEnd) {
    for (const auto& row : readTcpTables()) {
        if (row.state == "06") continue;  // TIME_WAIT: a closed socket, owned by nobody
        if (parseTableEndpoint(row.local) == ownEnd && parseTableEndpoint(row.remote) == farEnd)
            return row.uid == static_cast<long>(::geteuid());
    }
    return false;
}

std::size_t openDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024 * 1024;
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quorbit

#include "lan/local_identity.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "core/random.hpp"

namespace quorbit {

Result<std::string> generatePairingCode() {
    auto bytes = secureRandomBytes(3);
    if (!bytes) return std::unexpected(bytes.error());
    std::string code;
    for (unsigned char byte : *bytes) code += fmt::format("{:02X}", byte);
    return code;
}

std::string getLocalIPAddr() {
    namespace net = boost::asio;
    net::io_context io;
    net::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(net::ip::udp::v4(), ec);
    if (ec) return "0.0.0.0";
    socket.connect({net::ip::make_address_v4("8.8.8.8"), 80}, ec);
    if (ec) return "0.0.0.0";
    auto local = socket.local_endpoint(ec);
    if (ec) return "0.0.0.0";
    return local.address().to_string();
}

}  // namespace quorbit

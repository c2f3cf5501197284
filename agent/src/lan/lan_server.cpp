#include "lan/lan_server.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>

#include "core/log.hpp"
#include "lan/http_session.hpp"

namespace quorbit {

namespace net = boost::asio;
using tcp = net::ip::tcp;

LanServer::LanServer(net::io_context& io, PlatformAdapter& adapter, PTYManager& ptyManager,
                     std::string startupCode)
    : io_(io),
      acceptor_(io),
      retryTimer_(io),
      context_(std::make_shared<LanContext>(adapter, ptyManager, std::move(startupCode))) {}

Status LanServer::listen(unsigned short port) {
    boost::system::error_code ec;
    if (acceptor_.is_open()) acceptor_.close(ec);
    // One dual-stack socket serves both families; a host without IPv6 gets an IPv4 socket.
    tcp::endpoint endpoint(tcp::v6(), port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(net::ip::v6_only(false), ec);
    } else {
        endpoint = tcp::endpoint(tcp::v4(), port);
        acceptor_.open(endpoint.protocol(), ec);
        if (ec) return fail("listen tcp :{}: socket: {}", port, ec.message());
    }
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let another program bind the same port and take the phones'
    // connections; this keeps the port ours alone.
    acceptor_.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
#endif
    // A failure to set either is harmless.
    if (acceptor_.bind(endpoint, ec); ec) {
        acceptor_.close();
        return fail("listen tcp :{}: bind: {}", port, ec.message());
    }
    if (acceptor_.listen(net::socket_base::max_listen_connections, ec); ec) {
        acceptor_.close();
        return fail("listen tcp :{}: listen: {}", port, ec.message());
    }
    return ok;
}

void LanServer::serve() { acceptNext(); }

void LanServer::acceptNext() {
    acceptor_.async_accept(net::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            startHttpSession(std::move(socket), context_);
            acceptNext();
            return;
        }
        // Out of descriptors and the like pass; retry shortly instead of spinning.
        logf("accept error: {}", ec.message());
        retryTimer_.expires_after(std::chrono::milliseconds(100));
        retryTimer_.async_wait([this](boost::system::error_code) { acceptNext(); });
    });
}

}  // namespace quorbit

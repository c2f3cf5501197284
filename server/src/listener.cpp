#include "listener.hpp"

#include <charconv>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include "core/log.hpp"
#include "http_connection.hpp"

namespace quorbit::server {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

Result<tcp::endpoint> parseEndpoint(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return fail("listen: {} is not address:port", text);
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned short port = 0;
    auto digits = std::string_view(text).substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size()) return fail("listen: {} has no port", text);
    boost::system::error_code bad;
    auto address = net::ip::make_address(host, bad);
    if (bad) return fail("listen: {} is no address", host);
    return tcp::endpoint(address, port);
}

Result<std::unique_ptr<ssl::context>> serverTls(const std::string& certFile, const std::string& keyFile) {
    auto tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // Idle connections (most devices, most of the time) give their buffers back.
    SSL_CTX_set_mode(tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    boost::system::error_code ec;
    tls->use_certificate_chain_file(certFile, ec);
    if (ec) return fail("tls_cert {}: {}", certFile, ec.message());
    tls->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) return fail("tls_key {}: {}", keyFile, ec.message());
    return tls;
}

Listener::Listener(net::io_context& io, ssl::context* tls, Services& services, ConnectionSlots& slots)
    : io_(io), acceptor_(io), retry_(io), tls_(tls), services_(services), slots_(slots) {}

Result<std::shared_ptr<Listener>> Listener::open(net::io_context& io, const std::string& address, ssl::context* tls,
                                                 Services& services, ConnectionSlots& slots) {
    auto endpoint = parseEndpoint(address);
    if (!endpoint) return std::unexpected(endpoint.error());
    std::shared_ptr<Listener> listener(new Listener(io, tls, services, slots));
    boost::system::error_code ec;
    auto& acceptor = listener->acceptor_;
    acceptor.open(endpoint->protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec && endpoint->address().is_v6()) acceptor.set_option(net::ip::v6_only(false), ec);
    if (!ec) acceptor.bind(*endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("listen on {}: {}", address, ec.message());
    return listener;
}

unsigned short Listener::port() const { return acceptor_.local_endpoint().port(); }

void Listener::start() { accept(); }

void Listener::stop() {
    net::post(acceptor_.get_executor(), [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
    });
}

void Listener::accept() {
    acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
        if (!ec) {
            auto slot = self->slots_.take();
            // Signaling messages are small and come in bursts: none may wait for the
            // acknowledgement of the one before.
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            if (!slot) {
                socket.close(ignored);
            } else if (self->tls_) {
                std::make_shared<HttpConnection<beast::ssl_stream<beast::tcp_stream>>>(
                    beast::ssl_stream<beast::tcp_stream>(std::move(socket), *self->tls_), self->services_,
                    std::move(slot))
                    ->run();
            } else {
                std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                                    self->services_, std::move(slot))
                    ->run();
            }
        }
        if (ec) {
            // Out of descriptors or memory: pause rather than spin on the same error.
            self->retry_.expires_after(std::chrono::milliseconds(100));
            return self->retry_.async_wait([self](boost::system::error_code) { self->accept(); });
        }
        self->accept();
    });
}

}  // namespace quorbit::server

#pragma once
// Accepts connections on one address, up to the cap of connections held at once, each on a strand
// of its own; TLS when given a context, plain HTTP otherwise.
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/context.hpp>

#include "connection_slots.hpp"
#include "core/error.hpp"
#include "services.hpp"

namespace quorbit::server {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    static Result<std::shared_ptr<Listener>> open(boost::asio::io_context& io, const std::string& address,
                                                  boost::asio::ssl::context* tls, Services& services,
                                                  ConnectionSlots& slots);
    void start();
    void stop();
    unsigned short port() const;

private:
    Listener(boost::asio::io_context& io, boost::asio::ssl::context* tls, Services& services, ConnectionSlots& slots);
    void accept();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    boost::asio::ssl::context* tls_;
    Services& services_;
    ConnectionSlots& slots_;
};

// "[::]:8443", "0.0.0.0:443", "127.0.0.1:8080".
Result<boost::asio::ip::tcp::endpoint> parseEndpoint(const std::string& text);

// The server's TLS: the certificate chain and key from files, TLS 1.2 and later.
Result<std::unique_ptr<boost::asio::ssl::context>> serverTls(const std::string& certFile, const std::string& keyFile);

}  // namespace quorbit::server

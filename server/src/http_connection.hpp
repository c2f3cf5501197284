#pragma once
// One client connection on a plain or TLS stream: the TLS handshake, then requests one at a time
// (head and body within 15 s, at most 8 KiB of head and 16 KiB of body), each answered by the
// routes, until it becomes a signaling WebSocket or ends.
#include <memory>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "connection_slots.hpp"
#include "http_util.hpp"
#include "services.hpp"
#include "signaling_gate.hpp"

namespace quorbit::server {

template <class Stream>
class HttpConnection final : public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream&& stream, Services& services, ConnectionSlots::Slot slot);
    void run();

private:
    void read();
    void onRequest();
    void write(Response response);
    void upgrade(Admission admission);
    Client client() const;
    void shutdown();

    Stream stream_;
    Services& services_;
    ConnectionSlots::Slot slot_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Request request_;
};

}  // namespace quorbit::server

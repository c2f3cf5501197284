#include "http_connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "http_api.hpp"
#include "lan/peer_address.hpp"
#include "signaling_gate.hpp"
#include "ws_peer.hpp"

namespace quorbit::server {

namespace beast = boost::beast;
namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {
constexpr auto kRequestTime = 15s;
constexpr std::uint32_t kMaxHead = 8 * 1024;
constexpr std::uint64_t kMaxBody = 16 * 1024;

template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
}  // namespace

template <class Stream>
HttpConnection<Stream>::HttpConnection(Stream&& stream, Services& services, ConnectionSlots::Slot slot)
    : stream_(std::move(stream)), services_(services), slot_(std::move(slot)) {}

template <class Stream>
void HttpConnection<Stream>::run() {
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    if constexpr (kTls<Stream>) {
        stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->read();
        });
    } else {
        read();
    }
}

template <class Stream>
void HttpConnection<Stream>::read() {
    parser_.emplace();
    parser_->header_limit(kMaxHead);
    parser_->body_limit(kMaxBody);
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
        if (ec == http::error::end_of_stream) return self->shutdown();
        if (ec == http::error::header_limit || ec == http::error::body_limit) {
            Request small;
            small.version(11);
            auto response = errorResponse(small, 413, "too_large", "The request is too large.");
            response.keep_alive(false);
            return self->write(std::move(response));
        }
        if (ec) return;
        self->request_ = self->parser_->release();
        self->onRequest();
    });
}

template <class Stream>
Client HttpConnection<Stream>::client() const {
    boost::system::error_code ec;
    auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec).address();
    auto forwarded = request_["X-Forwarded-For"];
    auto address = services_.proxies.client(peer, std::string_view(forwarded.data(), forwarded.size()));
    return {address, senderKey(address)};
}

template <class Stream>
void HttpConnection<Stream>::onRequest() {
    auto self = this->shared_from_this();
    auto executor = beast::get_lowest_layer(stream_).get_executor();
    if (beast::websocket::is_upgrade(request_) && isSignalingPath(pathOf(request_))) {
        beast::get_lowest_layer(stream_).expires_after(kRequestTime);
        return admitSignaling(services_, request_, client(), [self, executor](Admission admission) {
            net::post(executor, [self, admission = std::move(admission)]() mutable { self->upgrade(std::move(admission)); });
        });
    }
    handleHttp(services_, request_, client(), [self, executor](Response response) {
        net::post(executor, [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
    });
}

template <class Stream>
void HttpConnection<Stream>::upgrade(Admission admission) {
    if (admission.refusal) {
        admission.refusal->keep_alive(false);
        return write(std::move(*admission.refusal));
    }
    auto peer = std::make_shared<WsPeer<Stream>>(std::move(stream_), std::move(slot_));
    peer->run(std::move(request_), std::move(admission.attach));
}

template <class Stream>
void HttpConnection<Stream>::write(Response response) {
    auto message = std::make_shared<Response>(std::move(response));
    message->set(http::field::server, "quorbit-server");
    if constexpr (kTls<Stream>) message->set(http::field::strict_transport_security, "max-age=31536000");
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_write(stream_, *message, [self = this->shared_from_this(), message](beast::error_code ec, size_t) {
        if (ec) return;
        if (!message->keep_alive()) return self->shutdown();
        self->read();
    });
}

template <class Stream>
void HttpConnection<Stream>::shutdown() {
    if constexpr (kTls<Stream>) {
        beast::get_lowest_layer(stream_).expires_after(5s);
        stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
        beast::error_code ignored;
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
}

template class HttpConnection<beast::tcp_stream>;
template class HttpConnection<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace quorbit::server

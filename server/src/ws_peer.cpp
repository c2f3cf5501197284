#include "ws_peer.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "signaling_message.hpp"

namespace quorbit::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {
// Beast's keep-alive: a ping (empty: a Windows client library drops the connection at a ping that
// carries a payload) every half of this, and the end when a whole half passes after a ping with
// nothing received, not even a pong. Anything received counts: a read that only waits never ends
// the connection by itself.
constexpr auto kIdleLimit = 40s;
constexpr auto kRateWindow = 10s;
constexpr int kMaxMessagesPerWindow = 100;
constexpr size_t kMaxQueuedBytes = 1024 * 1024;
}  // namespace

template <class Stream>
WsPeer<Stream>::WsPeer(Stream&& stream, ConnectionSlots::Slot slot)
    : ws_(std::move(stream)), slot_(std::move(slot)) {}

template <class Stream>
void WsPeer<Stream>::run(Request request, std::function<void(std::shared_ptr<SignalingPeer>)> attach) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout{10s, kIdleLimit, true});
    ws_.read_message_max(kMaxSignalingMessage);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "quorbit-server"); }));
    auto req = std::make_shared<Request>(std::move(request));
    ws_.async_accept(*req, [self = this->shared_from_this(), req, attach = std::move(attach)](beast::error_code ec) {
        if (ec) return self->ended();
        self->ws_.text(true);
        attach(self);
        self->read();
    });
}

template <class Stream>
void WsPeer<Stream>::read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->ended();
        auto now = std::chrono::steady_clock::now();
        if (now - self->windowStart_ > kRateWindow) {
            self->windowStart_ = now;
            self->windowMessages_ = 0;
        }
        if (++self->windowMessages_ > kMaxMessagesPerWindow) return self->closeNow("too many messages");
        std::string text = beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        if (self->onMessage && !self->closing_) self->onMessage(std::move(text));
        self->read();
    });
}

template <class Stream>
void WsPeer<Stream>::send(std::string text) {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), text = std::move(text)]() mutable {
        if (self->closing_) return;
        if (self->queuedBytes_ + text.size() > kMaxQueuedBytes) return self->closeNow("not reading");
        self->queuedBytes_ += text.size();
        self->queue_.push_back(std::move(text));
        if (self->queue_.size() == 1) self->writeNext();
    });
}

template <class Stream>
void WsPeer<Stream>::writeNext() {
    ws_.async_write(net::buffer(queue_.front()), [self = this->shared_from_this()](beast::error_code ec, size_t) {
        self->queuedBytes_ -= self->queue_.front().size();
        self->queue_.pop_front();
        if (ec) {
            self->queue_.clear();
            self->queuedBytes_ = 0;
            return;
        }
        if (!self->queue_.empty()) self->writeNext();
        else if (self->closing_) self->closeNow({});
    });
}

template <class Stream>
void WsPeer<Stream>::close(std::string reason) {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), reason = std::move(reason)]() mutable {
        self->closeNow(std::move(reason));
    });
}

template <class Stream>
void WsPeer<Stream>::closeNow(std::string reason) {
    if (ended_ || closeSent_) return;
    if (!closing_) {
        closing_ = true;
        reason.resize(std::min<size_t>(reason.size(), 120));  // a close frame holds 123 bytes
        closeReason_ = std::move(reason);
    }
    if (!queue_.empty()) return;  // the last write closes
    closeSent_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, closeReason_),
                    [self = this->shared_from_this()](beast::error_code) {});
}

template <class Stream>
void WsPeer<Stream>::ended() {
    if (ended_) return;
    ended_ = true;
    closing_ = true;
    if (onClose) onClose();
    onMessage = nullptr;
    onClose = nullptr;
}

template class WsPeer<beast::tcp_stream>;
template class WsPeer<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace quorbit::server

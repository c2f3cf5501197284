#include "signaling_server.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

namespace quorbit::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct SignalingServer::Session : std::enable_shared_from_this<Session> {
    Session(SignalingServer& server, tcp::socket socket) : server(server), ws(std::move(socket)), pingTimer(server.io_) {}

    void start() {
        // Read the upgrade request ourselves so the target (with its query) is known.
        auto buffer = std::make_shared<beast::flat_buffer>();
        beast::http::async_read(ws.next_layer(), *buffer, request,
                                [self = shared_from_this(), buffer](beast::error_code ec, size_t) {
                                    if (!ec) self->accept();
                                });
    }

    void accept() {
        ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->ws.control_callback([weak = std::weak_ptr<Session>(self)](websocket::frame_type kind, beast::string_view payload) {
                auto s = weak.lock();
                if (s && kind == websocket::frame_type::pong && payload == s->server.options_.pingPayload) {
                    std::lock_guard lock(s->server.mu_);
                    ++s->server.pongs_;
                }
            });
            std::string target(self->request.target());
            self->isDevice = target.starts_with("/ws/device");
            {
                std::lock_guard lock(self->server.mu_);
                (self->isDevice ? self->server.device_ : self->server.phone_) = self;
                if (self->isDevice) self->server.deviceTargets_.push_back(target);
            }
            self->server.changed_.notify_all();
            if (self->isDevice && self->server.options_.registeredCode)
                self->write(fmt::format(R"({{"type":"registered","pairing_code":"{}"}})", *self->server.options_.registeredCode));
            if (self->isDevice && self->server.options_.ping) self->schedulePing();
            self->read();
        });
    }

    void read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;
            std::string text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            if (self->isDevice) self->server.onDeviceMessage(text);
            else self->server.onPhoneMessage(text);
            self->read();
        });
    }

    void schedulePing() {
        pingTimer.expires_after(std::chrono::seconds(1));
        pingTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed) return;
            self->ws.async_ping(websocket::ping_data(self->server.options_.pingPayload), [self](beast::error_code ec) {
                if (!ec) self->schedulePing();
            });
        });
    }

    // Called on the server's thread only.
    void write(std::string text) {
        queue.push_back(std::move(text));
        if (queue.size() == 1) writeNext();
    }

    void writeNext() {
        ws.text(true);
        ws.async_write(net::buffer(queue.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->queue.pop_front();
            if (!ec && !self->queue.empty()) self->writeNext();
        });
    }

    void drop() {
        closed = true;
        pingTimer.cancel();
        beast::error_code ignored;
        ws.next_layer().socket().close(ignored);
    }

    SignalingServer& server;
    websocket::stream<beast::tcp_stream> ws;
    beast::http::request<beast::http::string_body> request;
    beast::flat_buffer buffer;
    net::steady_timer pingTimer;
    std::deque<std::string> queue;
    bool isDevice = false;
    bool closed = false;
};

SignalingServer::SignalingServer(SignalingServerOptions options) : options_(std::move(options)), acceptor_(io_) {
    tcp::endpoint endpoint(net::ip::make_address(options_.address), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

SignalingServer::~SignalingServer() {
    net::post(io_, [this] {
        acceptor_.close();
        if (device_) device_->drop();
        if (phone_) phone_->drop();
        device_.reset();
        phone_.reset();
    });
    io_.stop();
    thread_.join();
}

std::string SignalingServer::baseURL() const { return fmt::format("http://{}:{}", options_.address, port_); }
std::string SignalingServer::phoneURL() const { return fmt::format("ws://{}:{}/ws/phone", options_.address, port_); }

void SignalingServer::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        std::make_shared<Session>(*this, std::move(socket))->start();
        accept();
    });
}

void SignalingServer::onDeviceMessage(const std::string& text) {
    {
        std::lock_guard lock(mu_);
        deviceMessages_.push_back(text);
    }
    changed_.notify_all();
    if (phone_) phone_->write(text);
}

void SignalingServer::onPhoneMessage(const std::string& text) {
    if (device_) device_->write(text);
}

std::optional<std::string> SignalingServer::waitForDevice(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, timeout, [this] { return !deviceTargets_.empty(); })) return std::nullopt;
    auto target = deviceTargets_.front();
    deviceTargets_.pop_front();
    return target;
}

std::optional<std::string> SignalingServer::waitForDeviceMessage(const std::string& needle, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
        for (; deviceMessagesSeen_ < deviceMessages_.size(); ++deviceMessagesSeen_) {
            if (deviceMessages_[deviceMessagesSeen_].find(needle) != std::string::npos) {
                found = deviceMessages_[deviceMessagesSeen_++];
                return true;
            }
        }
        return false;
    });
    return found;
}

void SignalingServer::sendToDevice(const std::string& text) {
    net::post(io_, [this, text] {
        if (device_) device_->write(text);
    });
}

bool SignalingServer::closeDevice(int status, std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(mu_);
        deviceCloseAnswered_.reset();
    }
    net::post(io_, [this, status] {
        if (!device_) return;
        device_->closed = true;
        device_->pingTimer.cancel();
        auto session = device_;
        session->ws.async_close(websocket::close_reason(static_cast<std::uint16_t>(status)), [this, session](beast::error_code ec) {
            {
                std::lock_guard lock(mu_);
                deviceCloseAnswered_ = !ec;
            }
            changed_.notify_all();
        });
    });
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, timeout, [&] { return deviceCloseAnswered_.has_value(); });
    return deviceCloseAnswered_.value_or(false);
}

void SignalingServer::dropDevice() {
    net::post(io_, [this] {
        if (device_) device_->drop();
        device_.reset();
    });
}

int SignalingServer::pongsWithPayload() {
    std::lock_guard lock(mu_);
    return pongs_;
}

}  // namespace quorbit::test

#include "ws_client.hpp"

#include "ws_read.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "page_handshake.hpp"

namespace quorbit::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct WsClient::State {
    boost::asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
};

WsClient::WsClient(const std::string& host, const std::string& path, const std::string& port,
                   const std::map<std::string, std::string>& headers, const std::string& source)
    : state_(std::make_unique<State>()) {
    boost::asio::ip::tcp::resolver resolver(state_->io);
    auto target = *resolver.resolve(host, port).begin();
    auto& socket = beast::get_lowest_layer(state_->ws).socket();
    if (!source.empty()) {
        socket.open(target.endpoint().protocol());
        socket.bind({boost::asio::ip::make_address(source), 0});
    }
    socket.connect(target.endpoint());
    state_->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        for (const auto& [name, value] : headers) request.set(name, value);
    }));
    state_->ws.handshake(host + ":" + port, path);
}

WsClient::~WsClient() { close(); }

void WsClient::sendText(const std::string& text) {
    if (sealer_) {
        state_->ws.binary(true);
        state_->ws.write(boost::asio::buffer(sealer_->seal(Frame::Text, text)));
        return;
    }
    state_->ws.text(true);
    state_->ws.write(boost::asio::buffer(text));
}

std::optional<std::string> WsClient::read(std::chrono::milliseconds timeout) {
    auto message = readMessage(state_->ws, state_->buffer, state_->io, closed_, timeout);
    if (message && opener_) {
        auto opened = opener_->open(*message);
        message = opened ? std::optional(std::move(opened->bytes)) : std::nullopt;
    }
    return message;
}

bool WsClient::closedByPeer(std::chrono::milliseconds timeout) {
    auto message = read(timeout);
    return !message && closed_;
}

std::optional<std::string> WsClient::pair(const std::string& code) {
    sendText(R"({"type":"auth","code":")" + code + R"("})");
    return read();
}

bool WsClient::pairSealed(const std::string& code) {
    PageHandshake handshake(code);
    sendText(handshake.hello());
    auto reply = read();
    auto answer = reply ? handshake.answer(*reply) : std::nullopt;
    if (!answer) return false;
    sendText(answer->confirm);
    if (!answer->agentProved) return false;
    sealer_ = std::make_unique<FrameSealer>(answer->toAgent);
    opener_ = std::make_unique<FrameOpener>(answer->fromAgent);
    auto welcome = read();
    return welcome && welcome->find(R"("success":true)") != std::string::npos;
}

void WsClient::close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(state_->ws).socket().close(ec);
}

}  // namespace quorbit::test

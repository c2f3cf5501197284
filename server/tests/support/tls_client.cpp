#include "tls_client.hpp"

#include "ws_read.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace quorbit::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;

namespace {

ssl::context trusting(const std::string& certFile) {
    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(certFile);
    tls.set_verify_mode(ssl::verify_peer);
    return tls;
}

// Runs the io_context until `done` or the time is up; cancels what is still pending.
bool runFor(net::io_context& io, beast::ssl_stream<beast::tcp_stream>& stream, const bool& done,
            std::chrono::milliseconds timeout) {
    io.restart();
    io.run_for(timeout);
    if (!done) {
        beast::get_lowest_layer(stream).cancel();
        io.restart();
        io.run_for(1s);
    }
    return done;
}

void connectTls(beast::ssl_stream<beast::tcp_stream>& stream, unsigned short port) {
    beast::get_lowest_layer(stream).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    SSL_set_tlsext_host_name(stream.native_handle(), "127.0.0.1");
    stream.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    stream.handshake(ssl::stream_base::client);
}

}  // namespace

HttpsAnswer httpsRequest(unsigned short port, const std::string& certFile, const std::string& method,
                         const std::string& target, const std::string& body,
                         const std::map<std::string, std::string>& headers) {
    net::io_context io;
    auto tls = trusting(certFile);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    HttpsAnswer answer;
    try {
        connectTls(stream, port);
    } catch (const std::exception&) {
        return answer;
    }
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!body.empty()) request.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    request.prepare_payload();
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    bool done = false;
    http::async_write(stream, request, [&](beast::error_code ec, size_t) {
        if (ec) {
            done = true;
            return;
        }
        http::async_read(stream, buffer, response, [&](beast::error_code ec, size_t) {
            done = true;
            if (ec) return;
            answer.status = response.result_int();
            answer.body = response.body();
            for (const auto& field : response) answer.headers[std::string(field.name_string())] = std::string(field.value());
        });
    });
    runFor(io, stream, done, 20s);
    return answer;
}

struct WssClient::State {
    net::io_context io;
    ssl::context tls;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    explicit State(const std::string& certFile) : tls(trusting(certFile)), ws(io, tls) {}
};

WssClient::WssClient(unsigned short port, const std::string& certFile, const std::string& target)
    : state_(std::make_unique<State>(certFile)) {
    try {
        connectTls(state_->ws.next_layer(), port);
    } catch (const std::exception&) {
        closed_ = true;
        return;
    }
    websocket::response_type response;
    bool done = false;
    state_->ws.async_handshake(response, "127.0.0.1:" + std::to_string(port), target, [&](beast::error_code) { done = true; });
    runFor(state_->io, state_->ws.next_layer(), done, 20s);
    status_ = response.result_int();
    if (status_ != 101) closed_ = true;
}

WssClient::~WssClient() = default;

void WssClient::sendText(const std::string& text) {
    if (closed_) return;
    state_->ws.text(true);
    bool done = false;
    state_->ws.async_write(net::buffer(text), [&](beast::error_code ec, size_t) {
        done = true;
        if (ec) closed_ = true;
    });
    runFor(state_->io, state_->ws.next_layer(), done, 5s);
}

std::optional<std::string> WssClient::read(std::chrono::milliseconds timeout) {
    return readMessage(state_->ws, state_->buffer, state_->io, closed_, timeout);
}

bool WssClient::closedByPeer(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline)
        read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    return closed_;
}

}  // namespace quorbit::test

#include "lan/http_session.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/status.hpp"
#include "lan/lan_connection.hpp"
#include "lan/peer_address.hpp"
#include "lan/web_app.hpp"

namespace quorbit {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::string statusBody(bool fromLoopback) {
    auto status = statusValues().snapshot();
    // Field order is part of the report: a record, not a map.
    JsonRecord report{
        {"client_name", status.clientName},
        {"connected", status.connectedClients > 0},
        {"ip", statusValues().localIP},
        {"pairing_code", fromLoopback ? status.pairingCode : std::string()},
        {"version", std::string(agentVersion())},
    };
    return encodeJson(report) + "\n";
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<LanContext> context)
        : stream_(std::move(socket)), context_(std::move(context)) {}

    void start() { readRequest(); }

private:
    void readRequest() {
        parser_.emplace();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
    }

    void onRequest(beast::error_code ec) {
        if (ec) {
            closeSocket();
            return;
        }
        auto request = parser_->release();
        std::string_view target(request.target().data(), request.target().size());
        std::string_view path = target.substr(0, target.find('?'));
        if (path == "/status") {
            answerStatus(request);
            return;
        }
        if (auto page = webAppResponse(request)) {
            writeResponse(std::make_shared<http::response<http::string_body>>(std::move(*page)));
            return;
        }
        if (request.method() != http::verb::get) {
            reject(request, http::status::method_not_allowed, "websocket: the request method is not GET");
            return;
        }
        if (!beast::websocket::is_upgrade(request)) {
            reject(request, http::status::bad_request,
                   "websocket: the client is not using the websocket protocol");
            return;
        }
        startLanConnection(std::move(stream_), std::move(request), context_);
    }

    void answerStatus(const http::request<http::string_body>& request) {
        boost::system::error_code ec;
        auto peer = stream_.socket().remote_endpoint(ec);
        auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
        response->set(http::field::content_type, "application/json");
        response->body() = statusBody(!ec && isLoopback(peer.address()));
        response->keep_alive(request.keep_alive());
        response->prepare_payload();
        writeResponse(std::move(response));
    }

    // Answers and keeps the connection for the next request when the client asked for that.
    void writeResponse(std::shared_ptr<http::response<http::string_body>> response) {
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code ec, size_t) {
                              if (ec || !response->keep_alive()) {
                                  self->closeSocket();
                                  return;
                              }
                              self->readRequest();
                          });
    }

    void reject(const http::request<http::string_body>& request, http::status status, std::string reason) {
        logf("WebSocket upgrade error: {}", reason);
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->body() = std::string(http::obsolete_reason(status)) + "\n";
        response->keep_alive(false);
        response->prepare_payload();
        http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code, size_t) {
            self->closeSocket();
        });
    }

    void closeSocket() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<LanContext> context_;
};

}  // namespace

void startHttpSession(tcp::socket socket, std::shared_ptr<LanContext> context) {
    std::make_shared<HttpSession>(std::move(socket), std::move(context))->start();
}

}  // namespace quorbit

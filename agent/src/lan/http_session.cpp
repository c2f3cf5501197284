#include "lan/http_session.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/status.hpp"
#include "lan/lan_connection.hpp"
#include "lan/peer_address.hpp"
#include "lan/request_guard.hpp"
#include "lan/web_app.hpp"

namespace quorbit {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::string statusBody(bool showCode) {
    auto status = statusValues().snapshot();
    // Field order is part of the report: a record, not a map.
    JsonRecord report{
        {"client_name", status.clientName},
        {"connected", status.connectedClients > 0},
        {"ip", statusValues().localIP},
        {"pairing_code", showCode ? status.pairingCode : std::string()},
        {"version", std::string(agentVersion())},
    };
    return encodeJson(report) + "\n";
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket)
        : stream_(std::move(socket)), context_(std::move(context)), ticket_(std::move(ticket)) {}

    void start() { readRequest(); }

private:
    void readRequest() {
        parser_.emplace();
        parser_->body_limit(kRequestBodyLimit);
        stream_.expires_after(kRequestTimeLimit);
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
        std::string_view host = request[http::field::host];
        if (!isOwnHost(host, context_->machineName)) {
            refuse(request, http::status::misdirected_request,
                   fmt::format("Refused request from {}: host {} is not this machine", peer(), quoted(host)));
            return;
        }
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
        std::string_view origin = request[http::field::origin];
        if (request.count(http::field::origin) != 0 && !isOwnOrigin(origin, host)) {
            refuse(request, http::status::forbidden,
                   fmt::format("Refused WebSocket from {}: origin {} is not the agent's own", peer(), quoted(origin)));
            return;
        }
        stream_.expires_never();  // the connection keeps its own time limits from here
        startLanConnection(std::move(stream_), std::move(request), context_, std::move(*ticket_));
    }

    std::string peer() {
        boost::system::error_code ec;
        auto endpoint = stream_.socket().remote_endpoint(ec);
        return ec ? std::string("unknown") : formatPeer(endpoint);
    }

    // Only the person at the PC may read the code: a request from this machine, made by a
    // program of the agent's own user (not another account on a shared PC).
    void answerStatus(const http::request<http::string_body>& request) {
        boost::system::error_code remoteError, localError;
        auto remote = stream_.socket().remote_endpoint(remoteError);
        auto local = stream_.socket().local_endpoint(localError);
        if (remoteError || localError || !isLoopback(remote.address())) {
            writeStatus(request, false);
            return;
        }
        context_->peerOwners.ask(stream_.get_executor(), local, remote,
                                 [self = shared_from_this(), request](bool ours) { self->writeStatus(request, ours); });
    }

    // No CORS header: a page of another origin must not read the report.
    void writeStatus(const http::request<http::string_body>& request, bool showCode) {
        auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
        response->set(http::field::content_type, "application/json");
        response->body() = statusBody(showCode);
        response->keep_alive(request.keep_alive());
        response->prepare_payload();
        writeResponse(std::move(response));
    }

    // Answers and keeps the connection for the next request when the client asked for that.
    void writeResponse(std::shared_ptr<http::response<http::string_body>> response) {
        stream_.expires_after(kRequestTimeLimit);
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
        answerAndClose(request, status);
    }

    // Strangers can send these as fast as they like; the log hears of them now and then.
    void refuse(const http::request<http::string_body>& request, http::status status, std::string logText) {
        context_->refusedRequests.write(logText);
        answerAndClose(request, status);
    }

    void answerAndClose(const http::request<http::string_body>& request, http::status status) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->body() = std::string(http::obsolete_reason(status)) + "\n";
        response->keep_alive(false);
        response->prepare_payload();
        stream_.expires_after(kRequestTimeLimit);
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
    std::optional<UnpairedConnections::Ticket> ticket_;  // handed on to the WebSocket
};

}  // namespace

void startHttpSession(tcp::socket socket, std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket) {
    std::make_shared<HttpSession>(std::move(socket), std::move(context), std::move(ticket))->start();
}

}  // namespace quorbit

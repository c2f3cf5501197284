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

// A request the parser could not take whole gets the status that says why; one that merely
// ended (timeout, closed socket, cut short) gets nothing.
std::optional<http::status> statusForReadError(beast::error_code ec, bool headerDone) {
    if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
    if (ec == http::error::body_limit) return http::status::payload_too_large;
    if (ec == http::error::buffer_overflow)
        return headerDone ? http::status::payload_too_large : http::status::request_header_fields_too_large;
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
        return http::status::bad_request;
    return std::nullopt;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(LoopSocket socket, std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket)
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
            auto status = statusForReadError(ec, parser_->is_header_done());
            if (status) answerAndClose(11, false, *status, true);
            else closeSocket();
            return;
        }
        auto request = parser_->release();
        std::string_view target(request.target().data(), request.target().size());
        std::string_view path = target.substr(0, target.find('?'));
        if (request.count(http::field::host) > 1 || request.count(http::field::content_length) > 1) {
            answerAndClose(request, http::status::bad_request);
            return;
        }
        std::string_view host = request[http::field::host];
        if (!isOwnHost(host, context_->machineName)) {
            refuse(request, http::status::misdirected_request,
                   fmt::format("Refused request from {}: host {} is not this machine", peer(), quoted(host)));
            return;
        }
        if (path == "/status") {
            if (request.method() != http::verb::get && request.method() != http::verb::head) {
                auto response = plainResponse(request, http::status::method_not_allowed);
                response->set(http::field::allow, "GET, HEAD");
                response->keep_alive(false);
                writeResponse(request, std::move(response));
                return;
            }
            answerStatus(request);
            return;
        }
        if (auto page = webAppResponse(request)) {
            writeResponse(request, std::make_shared<http::response<http::string_body>>(std::move(*page)));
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
        // The bare socket: the connection keeps its own time limits from here.
        startLanConnection(stream_.release_socket(), std::move(request), context_, std::move(*ticket_));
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
        writeResponse(request, std::move(response));
    }

    static std::shared_ptr<http::response<http::string_body>> plainResponse(unsigned version, http::status status) {
        auto response = std::make_shared<http::response<http::string_body>>(status, version);
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->body() = std::string(http::obsolete_reason(status)) + "\n";
        response->prepare_payload();
        return response;
    }
    static std::shared_ptr<http::response<http::string_body>> plainResponse(
        const http::request<http::string_body>& request, http::status status) {
        return plainResponse(request.version(), status);
    }

    // Answers and keeps the connection for the next request when the client asked for that.
    void writeResponse(const http::request<http::string_body>& request,
                       std::shared_ptr<http::response<http::string_body>> response) {
        write(std::move(response), request.method() == http::verb::head, false);
    }

    void reject(const http::request<http::string_body>& request, http::status status, std::string reason) {
        context_->badUpgrades.write(fmt::format("WebSocket upgrade error: {}", reason));
        answerAndClose(request, status);
    }

    // Strangers can send these as fast as they like; the log hears of them now and then.
    void refuse(const http::request<http::string_body>& request, http::status status, std::string logText) {
        context_->refusedRequests.write(logText);
        answerAndClose(request, status);
    }

    void answerAndClose(const http::request<http::string_body>& request, http::status status) {
        answerAndClose(request.version(), request.method() == http::verb::head, status, false);
    }

    // `unread`: the client may still be sending a request that was not read whole.
    void answerAndClose(unsigned version, bool head, http::status status, bool unread) {
        auto response = plainResponse(version, status);
        response->keep_alive(false);
        write(std::move(response), head, unread);
    }

    // A HEAD request gets the head of the answer alone, its Content-Length that of the body.
    void write(std::shared_ptr<http::response<http::string_body>> response, bool headOnly, bool unread) {
        stream_.expires_after(kRequestTimeLimit);
        auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
        auto written = [self = shared_from_this(), response, serializer, unread](beast::error_code ec, size_t) {
            if (ec) return self->closeSocket();
            if (unread) return self->closeAfterDraining();
            if (!response->keep_alive()) return self->closeSocket();
            self->readRequest();
        };
        if (headOnly) http::async_write_header(stream_, *serializer, std::move(written));
        else http::async_write(stream_, *serializer, std::move(written));
    }

    // Closing with unread bytes would reset the connection and could destroy the answer before
    // the client reads it: the sending side ends first, and what still comes is read away for a
    // short while.
    void closeAfterDraining() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(kDrainTimeLimit);
        drainNext(kDrainLimit);
    }

    void drainNext(size_t left) {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(std::min<size_t>(left, 4096)),
                                [self = shared_from_this(), left](beast::error_code ec, size_t got) {
                                    if (ec || got >= left) return self->closeSocket();
                                    self->drainNext(left - got);
                                });
    }

    void closeSocket() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    static constexpr std::chrono::seconds kDrainTimeLimit{2};
    static constexpr size_t kDrainLimit = 64 * 1024;

    beast::basic_stream<tcp, net::io_context::executor_type> stream_;
    // Bounds every part of a request that the parser keeps before using it (a chunk's size line
    // or extension, a trailer), whatever the body limit counts.
    beast::flat_buffer buffer_{kRequestBufferLimit};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<LanContext> context_;
    std::optional<UnpairedConnections::Ticket> ticket_;  // handed on to the WebSocket
};

}  // namespace

void startHttpSession(LoopSocket socket, std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket) {
    std::make_shared<HttpSession>(std::move(socket), std::move(context), std::move(ticket))->start();
}

}  // namespace quorbit

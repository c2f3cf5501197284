#include "remote/signaling_socket.hpp"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace quorbit {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Messages written from other threads wait here until the connection's thread picks them up.
struct Outbox {
    std::mutex mu;
    bool closed = false;
    bool flushPosted = false;
    std::deque<std::string> pending;
    std::function<void()> flush;  // posted to the connection's io_context
    net::io_context* io = nullptr;

    void push(std::string text) {
        std::lock_guard lock(mu);
        if (closed) return;
        pending.push_back(std::move(text));
        if (!flushPosted) {
            flushPosted = true;
            net::post(*io, flush);
        }
    }
    std::deque<std::string> take() {
        std::lock_guard lock(mu);
        flushPosted = false;
        return std::exchange(pending, {});
    }
    void close() {
        std::lock_guard lock(mu);
        closed = true;
    }
};

std::string hostHeader(const URLParts& url) {
    bool defaultPort = url.port == (url.secure() ? "443" : "80");
    return defaultPort ? url.host : url.hostPort();
}

std::string base64(std::string_view text) {
    std::string out(beast::detail::base64::encoded_size(text.size()), '\0');
    out.resize(beast::detail::base64::encode(out.data(), text.data(), text.size()));
    return out;
}

template <class Stream>
class Connection final : public SignalingConnection {
public:
    static constexpr bool kSecure = !std::is_same_v<Stream, beast::tcp_stream>;

    Connection() requires(!kSecure) : ws_(io_), deadlineTimer_(io_) { init(); }
    explicit Connection(ssl::context& tls) requires kSecure : ws_(io_, tls), deadlineTimer_(io_) { init(); }

    ~Connection() override {
        outbox_->close();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    Status dial(const URLParts& url, const std::optional<URLParts>& proxy) {
        std::optional<Status> result;
        net::co_spawn(io_, handshake(url, proxy), [&](std::exception_ptr failure, Status status) {
            result = failure ? fail("unexpected failure while connecting") : std::move(status);
        });
        auto deadline = Clock::now() + kHandshakeTimeout;
        while (!result && Clock::now() < deadline) {
            io_.restart();
            io_.run_one_until(deadline);
        }
        if (!result) {
            // Out of time: abort whatever step is under way and let the coroutine end.
            resolver_.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            runUntil(result);
            return fail("opening handshake timed out after {}s", kHandshakeTimeout.count());
        }
        if (*result) startDeadline();
        return *result;
    }

    Result<std::string> read() override {
        std::optional<beast::error_code> done;
        ws_.async_read(buffer_, [&](beast::error_code ec, size_t) { done = ec; });
        runUntil(done);
        if (*done) {
            if (deadlinePassed_) return fail("i/o timeout");
            if (*done == websocket::error::closed)
                return fail("close {} {}", static_cast<int>(ws_.reason().code), std::string(ws_.reason().reason.data(), ws_.reason().reason.size()));
            return fail("{}", done->message());
        }
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        return text;
    }

    SignalingWrite writer() override {
        return [outbox = outbox_](std::string text) { outbox->push(std::move(text)); };
    }

private:
    // The io_context stops whenever it runs out of work; each wait starts it afresh.
    template <class T>
    void runUntil(const std::optional<T>& done) {
        while (!done) {
            io_.restart();
            io_.run_one();
        }
    }

    void init() {
        outbox_->io = &io_;
        outbox_->flush = [this] { flush(); };
    }

    net::awaitable<Status> handshake(URLParts url, std::optional<URLParts> proxy) {
        beast::error_code ec;
        auto use = net::redirect_error(net::use_awaitable, ec);
        const URLParts& first = proxy ? *proxy : url;
        auto endpoints = co_await resolver_.async_resolve(first.host, first.port, use);
        if (ec) co_return fail("lookup {}: {}", first.host, ec.message());
        auto& tcpStream = beast::get_lowest_layer(ws_);
        co_await tcpStream.async_connect(endpoints, use);
        if (ec) co_return fail("dial tcp {}: {}", first.hostPort(), ec.message());
        // Signaling is small messages in bursts (an answer, then candidates): none may wait for
        // the acknowledgement of the one before.
        tcpStream.socket().set_option(net::ip::tcp::no_delay(true), ec);

        if (proxy) {
            http::request<http::empty_body> connect{http::verb::connect, url.hostPort(), 11};
            connect.set(http::field::host, url.hostPort());
            if (!proxy->userinfo.empty()) connect.set(http::field::proxy_authorization, "Basic " + base64(proxy->userinfo));
            co_await http::async_write(tcpStream, connect, use);
            if (ec) co_return fail("proxy {}: {}", proxy->hostPort(), ec.message());
            http::response_parser<http::empty_body> parser;
            parser.skip(true);  // a CONNECT answer has no body
            beast::flat_buffer proxyBuffer;
            co_await http::async_read_header(tcpStream, proxyBuffer, parser, use);
            if (ec) co_return fail("proxy {}: {}", proxy->hostPort(), ec.message());
            if (parser.get().result() != http::status::ok)
                co_return fail("proxy {} refused the tunnel: {}", proxy->hostPort(), parser.get().result_int());
        }

        if constexpr (kSecure) {
            if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), url.host.c_str()))
                co_return fail("tls: cannot set server name");
            ws_.next_layer().set_verify_callback(ssl::host_name_verification(url.host));
            co_await ws_.next_layer().async_handshake(ssl::stream_base::client, use);
            if (ec) co_return fail("tls: {}", ec.message());
        }

        ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.erase(http::field::user_agent);  // no headers beyond the handshake's own
        }));
        websocket::response_type response;
        co_await ws_.async_handshake(response, hostHeader(url), url.target, use);
        if (ec) {
            if (response.result_int() != 0 && response.result() != http::status::switching_protocols)
                co_return fail("bad handshake: HTTP {}", response.result_int());
            co_return fail("websocket handshake: {}", ec.message());
        }
        co_return ok;
    }

    void startDeadline() {
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            // Pings are answered by the stream itself, echoing their payload.
            if (kind != websocket::frame_type::close) deadline_ = Clock::now() + kReadDeadline;
        });
        deadline_ = Clock::now() + kReadDeadline;
        waitForDeadline();
    }

    void waitForDeadline() {
        deadlineTimer_.expires_at(deadline_);
        deadlineTimer_.async_wait([this](beast::error_code ec) {
            if (ec) return;
            if (Clock::now() < deadline_) {
                waitForDeadline();
                return;
            }
            deadlinePassed_ = true;
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
        });
    }

    void flush() {
        for (auto& text : outbox_->take()) writeQueue_.push_back(std::move(text));
        if (!writing_) writeNext();
    }

    void writeNext() {
        if (writeQueue_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(writeQueue_.front()), [this](beast::error_code ec, size_t) {
            writeQueue_.pop_front();
            if (ec) {
                writeQueue_.clear();  // the read side notices the broken connection
                writing_ = false;
                return;
            }
            writeNext();
        });
    }

    net::io_context io_;  // first: destroyed last, with the handlers still queued in it
    std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
    tcp::resolver resolver_{io_};
    websocket::stream<Stream> ws_;
    net::steady_timer deadlineTimer_;
    Clock::time_point deadline_;
    bool deadlinePassed_ = false;
    beast::flat_buffer buffer_;
    std::deque<std::string> writeQueue_;
    bool writing_ = false;
};

ssl::context& tlsContext() {
    static ssl::context context = [] {
        ssl::context tls(ssl::context::tls_client);
        tls.set_default_verify_paths();  // the system's trust store (SSL_CERT_FILE/SSL_CERT_DIR honoured)
        tls.set_verify_mode(ssl::verify_peer);
        return tls;
    }();
    return context;
}

}  // namespace

Result<std::unique_ptr<SignalingConnection>> openSignalingSocket(const URLParts& url,
                                                                  const std::optional<URLParts>& proxy) {
    if (url.secure()) {
        auto connection = std::make_unique<Connection<beast::ssl_stream<beast::tcp_stream>>>(tlsContext());
        if (auto dialed = connection->dial(url, proxy); !dialed) return std::unexpected(dialed.error());
        return connection;
    }
    auto connection = std::make_unique<Connection<beast::tcp_stream>>();
    if (auto dialed = connection->dial(url, proxy); !dialed) return std::unexpected(dialed.error());
    return connection;
}

}  // namespace quorbit

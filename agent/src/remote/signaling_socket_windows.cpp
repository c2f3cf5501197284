// The signaling WebSocket through WinHTTP: the system's TLS and trust store, and the user's proxy
// settings unless the environment names a proxy. WinHTTP answers pings itself and shows them to
// no one, so here any frame from the server renews the read deadline.
#include "remote/signaling_socket.hpp"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/win32_text.hpp"

namespace quorbit {

namespace {

// The largest message taken from the server, as on Linux.
constexpr size_t kMaxMessageSize = 16 << 20;
constexpr USHORT kNormalClosure = WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS;
// How long the end of a connection waits for its close frame to go out.
constexpr std::chrono::milliseconds kCloseFrameLimit{1000};

std::string winHttpErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                  nullptr);
    if (length == 0 || buffer == nullptr) return systemErrorText(code);
    std::string text = fromWide(std::wstring_view(buffer, length));
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

Error lastWinHttpError(std::string_view step) {
    DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_TIMEOUT) return Error{fmt::format("opening handshake timed out after {}s", kHandshakeTimeout.count())};
    return Error{fmt::format("{}: {}", step, winHttpErrorText(code))};
}

struct Handle {
    HINTERNET value = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET handle) : value(handle) {}
    Handle(Handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset();
        value = std::exchange(other.value, nullptr);
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (value) WinHttpCloseHandle(std::exchange(value, nullptr));
    }
    explicit operator bool() const { return value != nullptr; }
};

class WinHttpConnection final : public SignalingConnection {
public:
    WinHttpConnection(Handle session, Handle connection, Handle socket)
        : session_(std::move(session)), connection_(std::move(connection)), socket_(std::move(socket)),
          writer_([this] { writeLoop(); }) {}

    // The writer sends the close frame after the last message; a server that takes no more (a
    // send that does not finish) is given a moment, then the socket goes.
    ~WinHttpConnection() override {
        outbox_->close(kNormalClosure);
        outbox_->waitForWriterEnd(kCloseFrameLimit);
        socket_.reset();  // ends a send under way
        writer_.join();
    }

    Result<std::string> read() override {
        std::string message;
        char buffer[16 * 1024];
        while (true) {
            DWORD received = 0;
            WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
            DWORD error = WinHttpWebSocketReceive(socket_.value, buffer, sizeof buffer, &received, &type);
            if (error == ERROR_WINHTTP_TIMEOUT) return fail("i/o timeout");
            if (error != NO_ERROR) return fail("{}", winHttpErrorText(error));
            if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
                USHORT status = 0;
                char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH];
                DWORD reasonLength = 0;
                if (WinHttpWebSocketQueryCloseStatus(socket_.value, &status, reason, sizeof reason, &reasonLength) != NO_ERROR)
                    reasonLength = 0;
                outbox_->close(status);  // the writer answers with the same status
                return fail("close {} {}", status, std::string(reason, reasonLength));
            }
            message.append(buffer, received);
            if (message.size() > kMaxMessageSize) return fail("message too big");
            if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE)
                return message;
        }
    }

    SignalingWrite writer() override {
        return [outbox = outbox_](std::string text) { outbox->push(std::move(text)); };
    }

private:
    // Messages from any thread, sent whole and in order by the writer thread: WinHTTP takes one
    // send at a time, and no caller waits for the network.
    struct Outbox {
        std::mutex mu;
        std::condition_variable changed;
        std::deque<std::string> pending;
        bool closed = false;
        std::optional<USHORT> closeStatus;  // the close frame to send, once closed
        bool writerEnded = false;

        void push(std::string text) {
            {
                std::lock_guard lock(mu);
                if (closed) return;
                pending.push_back(std::move(text));
            }
            changed.notify_one();
        }
        // Without a status the connection is broken and no close frame is sent.
        void close(std::optional<USHORT> status = std::nullopt) {
            {
                std::lock_guard lock(mu);
                if (!closed) closeStatus = status;
                closed = true;
                pending.clear();
            }
            changed.notify_all();
        }
        std::optional<USHORT> statusToSend() {
            std::lock_guard lock(mu);
            return closeStatus;
        }
        void writerDone() {
            {
                std::lock_guard lock(mu);
                writerEnded = true;
            }
            changed.notify_all();
        }
        void waitForWriterEnd(std::chrono::milliseconds limit) {
            std::unique_lock lock(mu);
            changed.wait_for(lock, limit, [&] { return writerEnded; });
        }
        std::optional<std::string> next() {
            std::unique_lock lock(mu);
            changed.wait(lock, [&] { return closed || !pending.empty(); });
            if (closed) return std::nullopt;
            std::string text = std::move(pending.front());
            pending.pop_front();
            return text;
        }
    };

    void writeLoop() {
        while (auto text = outbox_->next()) {
            DWORD error = WinHttpWebSocketSend(socket_.value, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, text->data(),
                                               DWORD(text->size()));
            if (error != NO_ERROR) {
                outbox_->close();  // the read side notices the broken connection
                break;
            }
        }
        // The close frame, without waiting for the server's: the server's own close, when it sent
        // one first, is answered with its status.
        if (auto status = outbox_->statusToSend()) WinHttpWebSocketShutdown(socket_.value, *status, nullptr, 0);
        outbox_->writerDone();
    }

    Handle session_, connection_, socket_;
    std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
    std::thread writer_;
};

Status setCredentials(HINTERNET request, const URLParts& proxy) {
    if (proxy.userinfo.empty()) return ok;
    auto colon = proxy.userinfo.find(':');
    auto user = toWide(proxy.userinfo.substr(0, colon));
    auto password = toWide(colon == std::string::npos ? "" : proxy.userinfo.substr(colon + 1));
    if (!user || !password) return fail("proxy {}: credentials are not valid text", proxy.hostPort());
    if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user->data(), DWORD(user->size())) ||
        !WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password->data(), DWORD(password->size())))
        return std::unexpected(lastWinHttpError("proxy " + proxy.hostPort()));
    return ok;
}

}  // namespace

Result<std::unique_ptr<SignalingConnection>> openSignalingSocket(const URLParts& url,
                                                                  const std::optional<URLParts>& proxy) {
    auto host = toWide(url.host);
    auto target = toWide(url.target);
    if (!host || !target) return fail("malformed ws or wss URL");
    int port = std::stoi(url.port);

    // A proxy the environment names comes first; otherwise the user's own settings decide.
    Handle session;
    if (proxy) {
        auto name = toWide(proxy->hostPort());
        if (!name) return fail("proxy {}: not valid text", proxy->hostPort());
        session = Handle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name->c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    } else {
        session = Handle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session)  // before Windows 8.1
            session = Handle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return std::unexpected(lastWinHttpError("winhttp"));
    const int limit = int(std::chrono::milliseconds(kHandshakeTimeout).count());
    const int deadline = int(std::chrono::milliseconds(kReadDeadline).count());
    WinHttpSetTimeouts(session.value, limit, limit, limit, deadline);

    Handle connection(WinHttpConnect(session.value, host->c_str(), INTERNET_PORT(port), 0));
    if (!connection) return std::unexpected(lastWinHttpError("dial tcp " + url.hostPort()));
    Handle request(WinHttpOpenRequest(connection.value, L"GET", target->c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure() ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return std::unexpected(lastWinHttpError("websocket handshake"));
    if (!WinHttpSetOption(request.value, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
        return std::unexpected(lastWinHttpError("websocket handshake"));
    if (proxy) {
        if (auto set = setCredentials(request.value, *proxy); !set) return std::unexpected(set.error());
    }
    if (!WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.value, nullptr))
        return std::unexpected(lastWinHttpError(url.secure() ? "tls" : "dial tcp " + url.hostPort()));

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(lastWinHttpError("websocket handshake"));
    if (status != HTTP_STATUS_SWITCH_PROTOCOLS) return fail("bad handshake: HTTP {}", status);
    Handle socket(WinHttpWebSocketCompleteUpgrade(request.value, 0));
    if (!socket) return std::unexpected(lastWinHttpError("websocket handshake"));
    return std::make_unique<WinHttpConnection>(std::move(session), std::move(connection), std::move(socket));
}

}  // namespace quorbit

#include "lan/lan_connection.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/base64.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lan/page_pairing.hpp"
#include "lan/peer_address.hpp"
#include "lan/sealed_frames.hpp"
#include "session/session.hpp"

namespace quorbit {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPairingMessageLimit = 64 * 1024;  // nobody unpaired may make us hold more
constexpr std::string_view kRejection = R"({"type":"auth_result","success":false})";
// Messages read ahead of the session's handling: enough to keep a fast link busy during an upload,
// few enough that a phone cannot make us hold much (one more message beyond, at most).
constexpr size_t kReadAheadBytes = 1024 * 1024;
constexpr size_t kReadAheadMessages = 32;

// The phone's `auth`, or one of the page's two pairing messages.
struct PairingMessage {
    std::string type;
    std::string code;
    std::string sid;
    std::string share;
    std::string confirm;
};

Result<PairingMessage> decodePairingMessage(std::string_view bytes) {
    auto members = readJsonObject(bytes);
    if (!members) return std::unexpected(members.error());
    PairingMessage message;
    auto bound = JsonFieldBinder()
                     .text("type", message.type)
                     .text("code", message.code)
                     .text("sid", message.sid)
                     .text("share", message.share)
                     .text("confirm", message.confirm)
                     .bind(*members);
    if (!bound) return std::unexpected(bound.error());
    return message;
}

// The LAN road for one phone: the WebSocket, its pairing and its write queue. Everything else
// about the phone is its Session's.
class LanConnection : public MessageChannel, public std::enable_shared_from_this<LanConnection> {
public:
    LanConnection(LoopSocket socket, std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket)
        : ws_(std::move(socket)),
          context_(std::move(context)),
          pairingDeadline_(ws_.get_executor()),
          idleWatch_(ws_.get_executor()),
          ticket_(std::move(ticket)) {
        beast::error_code ec;
        auto endpoint = ws_.next_layer().remote_endpoint(ec);
        sender_ = ec ? std::string() : senderKey(endpoint.address());
        peer_ = ec ? std::string("unknown") : formatPeer(endpoint);
    }

    ~LanConnection() { context_->live.remove(liveId_); }

    void start(http::request<http::string_body> request) {
        std::weak_ptr<LanConnection> weak = shared_from_this();
        liveId_ = context_->live.add([weak] {
            if (auto self = weak.lock()) net::post(self->ws_.get_executor(), [self] { self->finish(); });
        });
        // Our own deadlines instead of the stream's: until pairing, one covers the handshake and the
        // pairing message; then the idle watch.
        auto none = websocket::stream_base::none();
        ws_.set_option(websocket::stream_base::timeout{none, none, false});
        ws_.read_message_max(kMessageLimit);
        // One frame a message, written at once: fragments of the 4 KiB write buffer cost a write
        // and a completion each, 40 of them for one piece of a download.
        ws_.auto_fragment(false);
        pairingDeadline_.expires_after(kPairingTimeLimit);
        pairingDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && !self->authenticated_) self->finish();
        });
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->onAccepted(ec); });
    }

    void send(std::string message, Frame frame) override { enqueue(std::move(message), frame, nullptr); }
    void close() override {
        net::post(ws_.get_executor(), [self = shared_from_this()] { self->finish(); });
    }
    bool isOpen() const override { return !closed_; }
    std::string peerLabel() const override { return peer_; }
    size_t bytesWaiting() const override { return waiting_; }
    Frame replyFrame() const override { return Frame::Text; }

private:
    struct Outgoing {
        std::string bytes;
        Frame frame = Frame::Text;
        std::function<void()> written;  // called once, whether the write succeeded or not
    };

    void onAccepted(beast::error_code ec) {
        // Strangers may connect as fast as they like; the log hears of them now and then.
        if (ec) {
            if (!closed_) context_->badUpgrades.write(fmt::format("WebSocket upgrade error: {}", ec.message()));
            finish();
            return;
        }
        context_->unpairedClients.write(fmt::format("LAN client connected: {}", peer_));
        readPairingMessage();
    }

    // The first message is read piece by piece so that an oversized one is refused early.
    void readPairingMessage() {
        ws_.async_read_some(buffer_, 16 * 1024, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->onPairingBytes(ec);
        });
    }

    void onPairingBytes(beast::error_code ec) {
        if (ec) {
            finish();
            return;
        }
        if (buffer_.size() > kPairingMessageLimit) {
            rejectPairing(fmt::format("[AUTH] Bad auth JSON from {}: message larger than {} bytes", peer_,
                                      kPairingMessageLimit),
                          true);
            return;
        }
        if (!ws_.is_message_done()) {
            readPairingMessage();
            return;
        }
        std::string bytes = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (pagePairing_) return checkConfirmation(bytes);
        if (sender_ == "loopback") return checkLocalPairing(std::move(bytes));
        checkPairing(bytes);
    }

    // Failures of other accounts on this machine must not block the person at it.
    void checkLocalPairing(std::string bytes) {
        beast::error_code ec;
        auto& socket = ws_.next_layer();
        auto local = socket.local_endpoint(ec);
        auto remote = socket.remote_endpoint(ec);
        if (ec) return finish();
        context_->peerOwners.ask(ws_.get_executor(), local, remote,
                                 [self = shared_from_this(), bytes = std::move(bytes)](bool ours) {
                                     if (ours) self->sender_ = kOwnUserSender;
                                     self->checkPairing(bytes);
                                 });
    }

    void checkPairing(const std::string& bytes) {
        switch (context_->throttle.admit(sender_, PairingThrottle::Clock::now())) {
            case PairingThrottle::Verdict::Compare:
                break;
            case PairingThrottle::Verdict::Blocked:
                rejectPairing({}, false);
                return;
            case PairingThrottle::Verdict::Busy:
                context_->busyPairing.write(fmt::format(
                    "[AUTH] More than {} pairing attempts a second; refused {} without comparing",
                    PairingThrottle::kComparisonsPerSecond, peer_));
                rejectPairing({}, false);
                return;
        }
        auto message = decodePairingMessage(bytes);
        if (!message) {
            rejectPairing(fmt::format("[AUTH] Bad auth JSON from {}: {}", peer_, message.error().message), true);
            return;
        }
        if (message->type == "pake") return answerPage(*message);
        std::string code = toUpperAscii(trimSpace(message->code));
        bool codeMatches = constantTimeEquals(code, context_->startupCode);
        if (message->type != "auth" || !codeMatches) {
            rejectPairing(fmt::format("[AUTH] Invalid pairing from {}: type={} code={}", peer_,
                                      quoted(message->type), quoted(message->code)),
                          true);
            return;
        }
        context_->throttle.recordSuccess(sender_);
        enqueue(encodeJson(JsonMap{{"success", true}, {"type", "auth_result"}}), Frame::Text, nullptr);
        logf("Client authenticated: {}", peer_);
        startServing();
    }

    // The page proves the code without sending it; the pairing deadline covers both its messages.
    void answerPage(const PairingMessage& message) {
        auto sid = decodeBase64(message.sid);
        auto share = decodeBase64(message.share);
        auto pairing = sid && share ? PagePairing::respond(context_->startupCode, *sid, *share)
                                    : fail("{}", (sid ? share : sid).error().message);
        if (!pairing) {
            rejectPairing(fmt::format("[AUTH] Bad page pairing from {}: {}", peer_, pairing.error().message), true);
            return;
        }
        pagePairing_ = std::make_unique<PagePairing>(std::move(*pairing));
        enqueue(encodeJson(JsonMap{{"confirm", encodeBase64(pagePairing_->confirmation())},
                                   {"share", encodeBase64(pagePairing_->share())},
                                   {"type", "pake"}}),
                Frame::Text, nullptr);
        readPairingMessage();
    }

    // A page that does not confirm knew a different code (or tried one guess): a failed pairing.
    void checkConfirmation(const std::string& bytes) {
        auto message = decodePairingMessage(bytes);
        auto tag = message ? decodeBase64(message->confirm) : std::unexpected(message.error());
        if (!message || message->type != "pake_confirm" || !tag || !pagePairing_->confirms(*tag)) {
            rejectPairing(fmt::format("[AUTH] Invalid pairing from {}: the page's confirmation does not match", peer_),
                          true);
            return;
        }
        auto keys = pagePairing_->keys();
        pagePairing_.reset();
        opener_ = std::make_unique<FrameOpener>(std::move(keys.fromPage));
        sealer_ = std::make_unique<FrameSealer>(std::move(keys.toPage));  // from here on every frame leaves sealed
        context_->throttle.recordSuccess(sender_);
        enqueue(encodeJson(JsonMap{{"success", true}, {"type", "auth_result"}}), Frame::Text, nullptr);
        logf("Client authenticated: {} (sealed)", peer_);
        startServing();
    }

    void rejectPairing(const std::string& logText, bool countsAsFailure) {
        pagePairing_.reset();
        if (!logText.empty()) logLine(logText);
        if (countsAsFailure) {
            if (auto block = context_->throttle.recordFailure(sender_, PairingThrottle::Clock::now()))
                logf("[AUTH] Too many failed pairings from {}, retry in {}", sender_, formatDuration(*block));
        }
        enqueue(std::string(kRejection), Frame::Text, [self = shared_from_this()] {
            net::post(self->ws_.get_executor(), [self] { self->finish(); });
        });
    }

    // Only now does the phone count as connected: a stranger who never pairs is not shown as one.
    void startServing() {
        authenticated_ = true;
        pairingDeadline_.cancel();
        ticket_.reset();
        session_ = context_->newSession();
        session_->attach(shared_from_this());
        ws_.control_callback([this](websocket::frame_type, beast::string_view) { lastHeard_ = Clock::now(); });
        lastHeard_ = Clock::now();
        watchIdle(lastHeard_ + kPairedIdleLimit / 2);
        readCommand();
    }

    // A paired phone that sends nothing is pinged after half of kPairedIdleLimit and closed after
    // all of it. Pings go out only while we wait for the phone: its pongs are read with its
    // messages, so during a long command they would sit unread and the phone would seem gone.
    // The timer is set again only when it fires: a message costs a clock reading, not a timer.
    void watchIdle(Clock::time_point due) {
        idleWatch_.expires_at(due);
        idleWatch_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->onIdleWatch();
        });
    }

    void onIdleWatch() {
        if (closed_) return;
        auto now = Clock::now();
        if (!reading_) lastHeard_ = now;
        auto quiet = now - lastHeard_;
        if (quiet >= kPairedIdleLimit) return finish();
        if (quiet < kPairedIdleLimit / 2) return watchIdle(lastHeard_ + kPairedIdleLimit / 2);
        if (!pingInFlight_) {
            pingInFlight_ = true;
            ws_.async_ping({}, [self = shared_from_this()](beast::error_code) { self->pingInFlight_ = false; });
        }
        watchIdle(lastHeard_ + kPairedIdleLimit);
    }

    void readCommand() {
        reading_ = true;
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->onCommand(ec); });
    }

    // Reads on while what the session has not yet handled stays small: a phone's pieces keep
    // arriving while the one before is stored, instead of the link idling for each.
    void readMore() {
        if (!reading_ && !closed_ && unhandledBytes_ < kReadAheadBytes && unhandledMessages_ < kReadAheadMessages)
            readCommand();
    }

    void onCommand(beast::error_code ec) {
        reading_ = false;
        if (ec == websocket::error::message_too_big)
            logf("Message from {} larger than {} bytes; closing the connection", peer_, kMessageLimit);
        if (ec) {
            finish();
            return;
        }
        lastHeard_ = Clock::now();
        std::string bytes = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        Frame kind = Frame::Text;  // the plain road's binary frames are read as text, as ever
        if (opener_) {
            auto opened = ws_.got_binary() ? opener_->open(bytes) : std::nullopt;
            if (!opened) {
                logf("A frame from {} did not open as the next sealed message; closing the connection", peer_);
                finish();
                return;
            }
            bytes = std::move(opened->bytes);
            kind = opened->kind;
        }
        size_t size = bytes.size();
        unhandledBytes_ += size;
        ++unhandledMessages_;
        // A command that runs at once has its reply on the wire and is counted as handled before
        // receive returns: the next read starts after the reply's write.
        session_->receive(
            std::move(bytes),
            [self = shared_from_this(), size] {
                net::dispatch(self->ws_.get_executor(), [self, size] {
                    self->unhandledBytes_ -= size;
                    --self->unhandledMessages_;
                    self->readMore();
                });
            },
            kind);
        readMore();
    }

    // Any thread. Each message leaves whole, in order; only the event loop writes, at once when
    // the caller runs on it.
    void enqueue(std::string bytes, Frame frame, std::function<void()> written) {
        {
            std::unique_lock lock(queueMu_);
            if (closed_) {  // the message is lost, its writer told at once
                lock.unlock();
                if (written) written();
                return;
            }
            waiting_ += bytes.size();
            outgoing_.push_back({std::move(bytes), frame, std::move(written)});
            if (writing_) return;
            writing_ = true;
        }
        net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->writeNext(); });
    }

    // On the event loop; `writing_` says a write is in flight or about to start.
    void writeNext() {
        {
            std::lock_guard lock(queueMu_);
            if (outgoing_.empty() || closed_) {
                writing_ = false;
                return;
            }
            current_ = std::move(outgoing_.front());
            outgoing_.pop_front();
        }
        if (sealer_) {
            wire_ = sealer_->seal(current_.frame, current_.bytes);
            ws_.binary(true);
        } else {
            ws_.text(current_.frame == Frame::Text);
        }
        ws_.async_write(net::buffer(sealer_ ? wire_ : current_.bytes),
                        [self = shared_from_this()](beast::error_code ec, size_t) { self->onWritten(ec); });
    }

    void onWritten(beast::error_code ec) {
        waiting_ -= current_.bytes.size();
        auto done = std::move(current_.written);
        current_ = {};
        wire_.clear();
        if (done) done();
        drained();
        if (ec) {
            finish();  // the read side notices too; failed writes are not reported
            writeNext();  // settles the writing flag
            return;
        }
        writeNext();
    }

    // The end of the connection, whatever the reason: no close frame, just the socket. Replies
    // that can no longer be written are lost; their writers are told.
    void finish() {
        if (pagePairing_) {  // the page went before confirming: its one guess still counts
            pagePairing_.reset();
            context_->throttle.recordFailure(sender_, PairingThrottle::Clock::now());
        }
        pairingDeadline_.cancel();
        idleWatch_.cancel();
        ticket_.reset();
        std::deque<Outgoing> lost;
        {
            std::lock_guard lock(queueMu_);
            if (closed_) return;
            closed_ = true;
            lost.swap(outgoing_);
            for (const auto& message : lost) waiting_ -= message.bytes.size();
        }
        if (authenticated_) logf("Client disconnected: {}", peer_);
        closeSocket();  // a write in flight fails now
        for (auto& message : lost)
            if (message.written) message.written();
        if (session_) session_->detach(*this);
        drained();
    }

    void closeSocket() {
        beast::error_code ec;
        auto& socket = ws_.next_layer();
        socket.shutdown(net::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    websocket::stream<LoopSocket> ws_;
    beast::flat_buffer buffer_;
    std::shared_ptr<LanContext> context_;
    std::string peer_;
    std::string sender_;
    bool authenticated_ = false;
    std::shared_ptr<Session> session_;
    std::mutex queueMu_;  // guards outgoing_, writing_ and the setting of closed_
    std::deque<Outgoing> outgoing_;
    bool writing_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<size_t> waiting_{0};
    Outgoing current_;  // the message being written; the event loop's only
    bool reading_ = false;        // a read is under way; the event loop's only
    size_t unhandledBytes_ = 0;   // read and handed to the session, not yet handled; the event loop's only
    size_t unhandledMessages_ = 0;
    std::string wire_;  // its sealed form, on a sealed connection; the event loop's only
    std::unique_ptr<PagePairing> pagePairing_;  // between the page's two pairing messages
    std::unique_ptr<FrameSealer> sealer_;  // set once the page confirmed; the event loop's only
    std::unique_ptr<FrameOpener> opener_;
    net::steady_timer pairingDeadline_;
    net::steady_timer idleWatch_;
    Clock::time_point lastHeard_;  // the last message, ping or pong from the phone; the event loop's only
    bool pingInFlight_ = false;
    std::optional<UnpairedConnections::Ticket> ticket_;  // given back on pairing
    LiveConnections::Id liveId_ = 0;
};

}  // namespace

void startLanConnection(LoopSocket socket, http::request<http::string_body> request,
                        std::shared_ptr<LanContext> context, UnpairedConnections::Ticket ticket) {
    std::make_shared<LanConnection>(std::move(socket), std::move(context), std::move(ticket))
        ->start(std::move(request));
}

}  // namespace quorbit

#include "remote/webrtc_agent.hpp"

#include <mutex>
#include <vector>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/status.hpp"
#include "remote/data_channel_link.hpp"
#include "remote/signaling_connection.hpp"
#include "remote/signaling_message.hpp"
#include "remote/webrtc_stack.hpp"
#include "session/session.hpp"

namespace quorbit {

namespace {

// The largest message taken from the phone, announced in the answer. What the agent sends is
// bounded by the smaller of this and the phone's own announcement.
constexpr size_t kMaxMessageSize = 4 << 20;
// A phone opens one channel per connection; more are refused rather than given a thread each.
constexpr size_t kMaxChannelsPerConnection = 4;

const char* stateName(rtc::PeerConnection::State state) {
    using State = rtc::PeerConnection::State;
    switch (state) {
        case State::New: return "new";
        case State::Connecting: return "connecting";
        case State::Connected: return "connected";
        case State::Disconnected: return "disconnected";
        case State::Failed: return "failed";
        case State::Closed: return "closed";
    }
    return "unknown";
}

}  // namespace

// One peer connection and the channels the phone opened on it. The library calls back on its
// own threads; those callbacks only pass events on and never take the agent's `mu`.
class Peer {
public:
    static Result<std::shared_ptr<Peer>> create(std::vector<rtc::IceServer> servers, SignalingWrite write,
                                                DataChannelEvents events) {
        rtc::Configuration configuration;
        configuration.iceServers = std::move(servers);
        configuration.disableAutoNegotiation = true;  // the answer is made and sent here, once
        configuration.maxMessageSize = kMaxMessageSize;
        std::shared_ptr<Peer> peer(new Peer(std::move(write), std::move(events)));
        try {
            peer->pc_ = std::make_shared<rtc::PeerConnection>(configuration);
        } catch (const std::exception& error) {
            return fail("{}", error.what());
        }
        std::weak_ptr<Peer> weak = peer;
        peer->pc_->onDataChannel([weak](std::shared_ptr<rtc::DataChannel> channel) {
            if (auto self = weak.lock()) self->addChannel(std::move(channel));
        });
        peer->pc_->onLocalCandidate([weak](rtc::Candidate candidate) {
            if (auto self = weak.lock()) self->sendCandidate(std::move(candidate));
        });
        peer->pc_->onStateChange(
            [](rtc::PeerConnection::State state) { logf("WebRTC connection state: {}", stateName(state)); });
        return peer;
    }

    // Closes the connection and, at once, its channels: the phone and the agent's count learn
    // of it without waiting for the library's own close.
    ~Peer() {
        pc_->resetCallbacks();
        std::vector<std::shared_ptr<DataChannelLink>> channels;
        {
            std::lock_guard lock(mu_);
            channels.swap(channels_);
        }
        for (auto& channel : channels) channel->close();
        pc_->close();
    }

    // Gathering starts as the answer is made; a phone takes candidates only after the answer.
    Status answer(const std::string& offerSDP) {
        auto sdp = answerOffer(*pc_, offerSDP);
        if (!sdp) return std::unexpected(sdp.error());
        auto local = pc_->localDescription();
        std::lock_guard lock(mu_);
        usernameFragment_ = local ? local->iceUfrag().value_or("") : "";
        write_(encodeSignalingMessage({.type = "answer", .sdp = SessionDescription{"answer", *sdp}}));
        answerSent_ = true;
        for (auto& candidate : heldCandidates_) write_(candidateText(candidate));
        heldCandidates_.clear();
        return ok;
    }

    void addCandidate(const IceCandidateInit& init) { (void)addRemoteCandidate(*pc_, init); }

private:
    Peer(SignalingWrite write, DataChannelEvents events) : write_(std::move(write)), events_(std::move(events)) {}

    void addChannel(std::shared_ptr<rtc::DataChannel> channel) {
        std::lock_guard lock(mu_);
        if (channels_.size() >= kMaxChannelsPerConnection) {
            channel->close();
            return;
        }
        logf("Data channel opened: {}", channel->label());
        channels_.push_back(DataChannelLink::attach(std::move(channel), events_));
    }

    void sendCandidate(rtc::Candidate candidate) {
        std::lock_guard lock(mu_);
        if (answerSent_) write_(candidateText(candidate));
        else heldCandidates_.push_back(std::move(candidate));
    }

    std::string candidateText(const rtc::Candidate& candidate) const {
        return encodeSignalingMessage({.type = "ice_candidate", .candidate = candidateInit(candidate, usernameFragment_)});
    }

    std::shared_ptr<rtc::PeerConnection> pc_;
    SignalingWrite write_;
    DataChannelEvents events_;
    std::mutex mu_;  // guards what follows
    std::vector<std::shared_ptr<DataChannelLink>> channels_;
    bool answerSent_ = false;
    std::string usernameFragment_;
    std::vector<rtc::Candidate> heldCandidates_;
};

struct WebRTCAgent::State : std::enable_shared_from_this<WebRTCAgent::State> {
    State(const SessionFactory& newSession, std::string platformName)
        : platformName(std::move(platformName)), session(newSession()) {}

    // The library's calls (which may wait for the DTLS certificate) run outside `mu`; a channel
    // of the new connection opens only after the answer, so nothing needs them under it.
    Status handleOffer(const SignalingMessage& offer, const SignalingWrite& write) {
        if (!offer.sdp) return fail("offer without sdp");
        startWebRTCStack();
        auto servers = iceServersFromEnvironment(processEnvironment);
        if (!servers) return wrap("create peer connection", servers.error());
        // The connection it replaces closes first: the phone and the count see one connection.
        std::shared_ptr<Peer> replaced;
        {
            std::lock_guard lock(mu);
            replaced = std::move(peer);
        }
        replaced.reset();

        auto created = Peer::create(std::move(*servers), write, channelEvents());
        if (!created) return wrap("create peer connection", created.error());
        {
            std::lock_guard lock(mu);
            peer = *created;
        }
        if (auto answered = (*created)->answer(offer.sdp->sdp); !answered) return std::unexpected(answered.error());
        logf("WebRTC answer sent, waiting for P2P connection...");
        return ok;
    }

    void addRemoteCandidate(const SignalingMessage& message) {
        std::shared_ptr<Peer> current;
        {
            std::lock_guard lock(mu);
            current = peer;
        }
        if (current && message.candidate) current->addCandidate(*message.candidate);
    }

    DataChannelEvents channelEvents() {
        std::weak_ptr<State> weak = shared_from_this();
        return {
            .opened = [weak](const std::shared_ptr<DataChannelLink>& channel) {
                if (auto self = weak.lock()) self->channelOpened(channel);
            },
            .message = [weak](std::string bytes, std::function<void()> handled) {
                if (auto self = weak.lock()) self->session->receive(std::move(bytes), std::move(handled));
            },
            .closed = [weak](const std::shared_ptr<DataChannelLink>& channel) {
                if (auto self = weak.lock()) self->channelClosed(channel);
            },
        };
    }

    // The phone keeps one session across its connections: terminal output follows it to
    // whichever channel opened last, without a word from it. Messages of an older connection's
    // channel, should any still come, go to the same session.
    void channelOpened(const std::shared_ptr<DataChannelLink>& channel) {
        session->attach(channel);
        logf("Data channel ready: {}", channel->label());
    }

    void channelClosed(const std::shared_ptr<DataChannelLink>& channel) {
        session->detach(*channel);
        logf("Data channel closed: {}", channel->label());
    }

    const std::string platformName;
    const std::shared_ptr<Session> session;
    std::mutex mu;  // guards peer
    std::shared_ptr<Peer> peer;
};

WebRTCAgent::WebRTCAgent(const SessionFactory& newSession, std::string platformName)
    : state_(std::make_shared<State>(newSession, std::move(platformName))) {}

WebRTCAgent::~WebRTCAgent() = default;

void WebRTCAgent::warmUp() { startWebRTCStack(); }

Status WebRTCAgent::ConnectToSignaling(const std::string& signalingURL, const std::string& deviceID,
                                       const std::string& token) {
    std::string url = deviceURL(signalingURL, {.deviceID = deviceID,
                                               .token = token,
                                               .name = deviceName(),
                                               .platform = state_->platformName,
                                               .pairingCode = statusValues().snapshot().pairingCode});
    auto connection = dialSignaling(url, processEnvironment);
    if (!connection) return wrap("signaling connect failed", connection.error());
    logf("Connected to signaling server as device {}", deviceID);
    auto write = (*connection)->writer();

    while (true) {
        auto text = (*connection)->read();
        if (!text) return wrap("signaling read error", text.error());
        logf("RAW WS MSG: {}", *text);
        auto message = decodeSignalingMessage(*text);
        if (!message) {
            logf("JSON unmarshal error: {} (raw: {})", message.error().message, *text);
            continue;
        }
        if (message->type == "registered") {
            logf("Signaling server assigned pairing code: {}", message->pairingCode);
            // The companion reads this line: the server's text must not start another one.
            printOut(fmt::format("\n*** PAIRING CODE (from server): {} ***\n", boundedLogText(message->pairingCode)));
            printOut("Enter this code in the mobile app to pair.\n\n");
            statusValues().setPairingCode(message->pairingCode);
        } else if (message->type == "offer") {
            if (auto handled = state_->handleOffer(*message, write); !handled)
                logf("Handle offer error: {}", handled.error().message);
        } else if (message->type == "ice_candidate") {
            state_->addRemoteCandidate(*message);
        }
    }
}

}  // namespace quorbit

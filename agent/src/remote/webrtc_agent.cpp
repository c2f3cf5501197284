#include "remote/webrtc_agent.hpp"

#include <mutex>
#include <thread>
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

const char* stateName(webrtc::PeerConnectionInterface::PeerConnectionState state) {
    using State = webrtc::PeerConnectionInterface::PeerConnectionState;
    switch (state) {
        case State::kNew: return "new";
        case State::kConnecting: return "connecting";
        case State::kConnected: return "connected";
        case State::kDisconnected: return "disconnected";
        case State::kFailed: return "failed";
        case State::kClosed: return "closed";
    }
    return "unknown";
}

}  // namespace

// Callbacks of one peer connection, on the library's signaling thread. They never take `mu`:
// handleOffer holds it while it waits for that thread.
class PeerObserver : public webrtc::PeerConnectionObserver {
public:
    PeerObserver(SignalingWrite write, DataChannelEvents events) : write_(std::move(write)), events_(std::move(events)) {}

    void setPeerConnection(rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc) { pc_ = std::move(pc); }

    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override {
        logf("Data channel opened: {}", channel->label());
        channels_.push_back(DataChannelLink::attach(channel, pc_ ? pc_->GetSctpTransport() : nullptr, events_));
    }

    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
        IceCandidateInit init;
        candidate->ToString(&init.candidate);
        init.sdpMid = candidate->sdp_mid();
        init.sdpMLineIndex = candidate->sdp_mline_index();
        init.usernameFragment = candidate->candidate().username();
        std::string text = encodeSignalingMessage({.type = "ice_candidate", .candidate = std::move(init)});
        std::lock_guard lock(answerMu_);
        if (answerSent_) write_(std::move(text));
        else heldCandidates_.push_back(std::move(text));
    }

    // Gathering starts before the answer is written; a phone takes candidates only after it.
    void sendAnswer(std::string answer) {
        std::lock_guard lock(answerMu_);
        write_(std::move(answer));
        for (auto& text : heldCandidates_) write_(std::move(text));
        heldCandidates_.clear();
        answerSent_ = true;
    }

    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override {
        logf("WebRTC connection state: {}", stateName(state));
    }

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}

private:
    SignalingWrite write_;
    DataChannelEvents events_;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc_;
    std::vector<std::shared_ptr<DataChannelLink>> channels_;
    std::mutex answerMu_;
    bool answerSent_ = false;
    std::vector<std::string> heldCandidates_;
};

struct WebRTCAgent::State : std::enable_shared_from_this<WebRTCAgent::State> {
    State(PlatformAdapter& adapter, PTYManager& ptyManager)
        : adapter(adapter), session(Session::create(adapter, ptyManager)) {}

    ~State() {
        if (pc) pc->Close();
    }

    WebRTCStack& stack() {
        std::call_once(stackStarted, [this] { stack_ = std::make_unique<WebRTCStack>(); });
        return *stack_;
    }

    Status handleOffer(const SignalingMessage& offer, const SignalingWrite& write) {
        if (!offer.sdp) return fail("offer without sdp");
        std::lock_guard lock(mu);
        if (pc) {
            pc->Close();
            pc = nullptr;
            peer = nullptr;
        }
        auto servers = iceServersFromEnvironment();
        auto observer = std::make_shared<PeerObserver>(write, channelEvents());
        auto created = stack().createPeerConnection(std::move(servers), observer.get());
        if (!created) return wrap("create peer connection", created.error());
        pc = *created;
        peer = observer;
        observer->setPeerConnection(pc);

        if (auto set = setRemoteOffer(*pc, offer.sdp->sdp); !set) return wrap("set remote description", set.error());
        auto answer = createAndSetAnswer(*pc);
        if (!answer) return std::unexpected(answer.error());
        observer->sendAnswer(encodeSignalingMessage({.type = "answer", .sdp = SessionDescription{"answer", *answer}}));
        logf("WebRTC answer sent, waiting for P2P connection...");
        return ok;
    }

    void addRemoteCandidate(const SignalingMessage& message) {
        rtc::scoped_refptr<webrtc::PeerConnectionInterface> current;
        {
            std::lock_guard lock(mu);
            current = pc;
        }
        if (!current || !message.candidate) return;
        const auto& init = *message.candidate;
        std::unique_ptr<webrtc::IceCandidateInterface> candidate(
            webrtc::CreateIceCandidate(init.sdpMid, int(init.sdpMLineIndex), init.candidate, nullptr));
        if (candidate) current->AddIceCandidate(candidate.get());
    }

    DataChannelEvents channelEvents() {
        std::weak_ptr<State> weak = shared_from_this();
        return {
            .opened = [weak](const std::shared_ptr<DataChannelLink>& channel) {
                if (auto self = weak.lock()) self->channelOpened(channel);
            },
            .message = [weak](std::string bytes) {
                if (auto self = weak.lock()) self->channelMessage(std::move(bytes));
            },
            .closed = [weak](const std::shared_ptr<DataChannelLink>& channel) {
                if (auto self = weak.lock()) self->channelClosed(channel);
            },
        };
    }

    // The phone keeps one session across its connections: terminal output follows it to
    // whichever channel opened last, without a word from it.
    void channelOpened(const std::shared_ptr<DataChannelLink>& channel) {
        session->attach(channel);
        logf("Data channel ready: {}", channel->label());
    }

    // Messages of an older connection's channel, should any still come, go to the same session.
    void channelMessage(std::string bytes) { session->receive(std::move(bytes)); }

    void channelClosed(const std::shared_ptr<DataChannelLink>& channel) {
        session->detach(*channel);
        logf("Data channel closed: {}", channel->label());
    }

    PlatformAdapter& adapter;
    const std::shared_ptr<Session> session;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
    std::mutex mu;  // guards pc (and peer, which lives exactly as long as pc)
    std::shared_ptr<PeerObserver> peer;

private:
    std::once_flag stackStarted;
    std::unique_ptr<WebRTCStack> stack_;
};

WebRTCAgent::WebRTCAgent(PlatformAdapter& adapter, PTYManager& ptyManager)
    : state_(std::make_shared<State>(adapter, ptyManager)) {}

WebRTCAgent::~WebRTCAgent() = default;

void WebRTCAgent::warmUp() {
    std::thread([state = state_] { state->stack().certificate(); }).detach();
}

Status WebRTCAgent::ConnectToSignaling(const std::string& signalingURL, const std::string& deviceID,
                                       const std::string& token) {
    std::string url = deviceURL(signalingURL, {.deviceID = deviceID,
                                               .token = token,
                                               .name = deviceName(),
                                               .platform = state_->adapter.GetPlatformName(),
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
            printOut(fmt::format("\n*** PAIRING CODE (from server): {} ***\n", message->pairingCode));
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

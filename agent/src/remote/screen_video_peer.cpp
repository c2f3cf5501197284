#include "remote/screen_video_peer.hpp"

#include <random>

#include "remote/vp8_rtp_packetizer.hpp"
#include "remote/webrtc_stack.hpp"

namespace quorbit {
namespace {

constexpr int kVp8PayloadType = 96;
constexpr const char* kCname = "quorbit-screen";
constexpr std::size_t kNackHistory = 1024;  // packets kept for retransmission: a few key frames

class ScreenVideoPeer final : public VideoPeer {
public:
    ~ScreenVideoPeer() override {
        if (!pc_) return;
        // No callback may reach the session while the connection closes.
        pc_->resetCallbacks();
        if (track_) track_->resetCallbacks();
        guarded([&] { pc_->close(); });
    }

    Status open(VideoPeerEvents events) {
        startWebRTCStack();
        rtc::Configuration config;
        config.disableAutoNegotiation = true;  // the page is on the LAN: host candidates only
        return guarded([&] {
            pc_ = std::make_shared<rtc::PeerConnection>(config);
            auto ssrc = static_cast<rtc::SSRC>(std::random_device{}() | 1);
            rtc::Description::Video media("video", rtc::Description::Direction::SendOnly);
            media.addVP8Codec(kVp8PayloadType);
            media.addSSRC(ssrc, kCname, "quorbit", "screen");
            track_ = pc_->addTrack(media);

            auto rtp = std::make_shared<rtc::RtpPacketizationConfig>(ssrc, kCname, kVp8PayloadType,
                                                                     rtc::RtpPacketizer::VideoClockRate);
            auto packetizer = std::make_shared<Vp8RtpPacketizer>(rtp);
            packetizer->addToChain(std::make_shared<rtc::RtcpSrReporter>(rtp));
            packetizer->addToChain(std::make_shared<rtc::RtcpNackResponder>(kNackHistory));
            packetizer->addToChain(std::make_shared<rtc::PliHandler>(events.keyFrameWanted));
            packetizer->addToChain(std::make_shared<rtc::RembHandler>(
                [bitrate = events.bitrate](unsigned bitsPerSecond) { bitrate(bitsPerSecond / 1000); }));
            track_->setMediaHandler(packetizer);

            track_->onOpen(events.open);
            auto ended = events.ended;
            track_->onClosed([ended] { ended("the video track closed"); });
            pc_->onStateChange([ended](rtc::PeerConnection::State state) {
                if (state == rtc::PeerConnection::State::Failed) ended("the connection failed");
                if (state == rtc::PeerConnection::State::Closed) ended("the connection closed");
            });
            std::weak_ptr<rtc::PeerConnection> weak = pc_;
            pc_->onGatheringStateChange([weak, offer = events.offer](rtc::PeerConnection::GatheringState state) {
                auto pc = weak.lock();
                if (!pc || state != rtc::PeerConnection::GatheringState::Complete) return;
                if (auto description = pc->localDescription()) offer(std::string(*description));
            });
            pc_->setLocalDescription(rtc::Description::Type::Offer);
        });
    }

    Status acceptAnswer(const std::string& sdp) override {
        return guarded([&] { pc_->setRemoteDescription(rtc::Description(sdp, rtc::Description::Type::Answer)); });
    }

    bool send(std::span<const std::uint8_t> frame, std::chrono::milliseconds timestamp) override {
        if (!track_->isOpen()) return false;
        auto sent = guarded([&] {
            track_->sendFrame(reinterpret_cast<const std::byte*>(frame.data()), frame.size(),
                              rtc::FrameInfo(std::chrono::duration<double>(timestamp)));
        });
        return sent.has_value();
    }

private:
    std::shared_ptr<rtc::PeerConnection> pc_;
    std::shared_ptr<rtc::Track> track_;
};

}  // namespace

Result<std::unique_ptr<VideoPeer>> makeScreenVideoPeer(VideoPeerEvents events) {
    auto peer = std::make_unique<ScreenVideoPeer>();
    if (auto opened = peer->open(std::move(events)); !opened) return wrap("screen video", opened.error());
    return peer;
}

}  // namespace quorbit

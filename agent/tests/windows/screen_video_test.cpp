// The Windows agent's screen video under Wine, end to end but for the page: GDI pictures through
// the shared session, encoder and packetizer to the agent's WebRTC peer; a receiving peer here
// puts the RTP packets back into VP8 frames and libvpx's decoder shows what the screen showed.
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtc/rtc.hpp>

#include "event_loop_thread.hpp"
#include "platform/windows/win32.hpp"
#include "remote/screen_video_peer.hpp"
#include "video/screen_video.hpp"
#include "vp8_decoder.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

namespace {

constexpr int kVp8PayloadType = 96;

// VP8 frames put back together from one track's RTP packets (RTCP shares the track).
class FrameCollector {
public:
    void packet(const rtc::binary& packet) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(packet.data());
        std::size_t end = packet.size();
        if (end < 12 || b[0] >> 6 != 2 || (b[1] & 0x7f) != kVp8PayloadType) return;
        std::size_t at = 12 + 4 * std::size_t{b[0] & 0x0fu};
        if (b[0] & 0x10) {  // header extension
            if (end < at + 4) return;
            at += 4 + 4 * std::size_t(b[at + 2] << 8 | b[at + 3]);
        }
        if (b[0] & 0x20) end -= b[end - 1];  // padding
        if (at >= end) return;
        std::uint8_t descriptor = b[at++];
        if (descriptor & 0x80) {  // extended descriptor: picture id, TL0PICIDX, TID/KEYIDX
            std::uint8_t extension = b[at++];
            if (extension & 0x80) at += (b[at] & 0x80) ? 2 : 1;
            if (extension & 0x40) ++at;
            if (extension & 0x30) ++at;
        }
        if (at > end) return;
        std::lock_guard lock(mu_);
        if (descriptor & 0x10) current_.clear();  // a frame starts
        current_.insert(current_.end(), b + at, b + end);
        if (b[1] & 0x80) {  // the frame's last packet
            frames_.push_back(std::move(current_));
            current_.clear();
            arrived_.notify_all();
        }
    }

    std::optional<std::vector<std::uint8_t>> next(std::chrono::milliseconds within) {
        std::unique_lock lock(mu_);
        if (!arrived_.wait_for(lock, within, [&] { return !frames_.empty(); })) return std::nullopt;
        auto frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }

private:
    std::mutex mu_;
    std::condition_variable arrived_;
    std::vector<std::uint8_t> current_;
    std::deque<std::vector<std::uint8_t>> frames_;
};

// The page's side: answers the agent's offer and receives its one track.
class Receiver {
public:
    Receiver() {
        pc_->onTrack([this](std::shared_ptr<rtc::Track> track) {
            track->onMessage([this](rtc::binary packet) { frames.packet(packet); }, nullptr);
            std::lock_guard lock(mu_);
            track_ = std::move(track);
        });
        pc_->onGatheringStateChange([this](rtc::PeerConnection::GatheringState state) {
            if (state == rtc::PeerConnection::GatheringState::Complete)
                answer_.set_value(std::string(*pc_->localDescription()));
        });
    }
    ~Receiver() {
        pc_->resetCallbacks();
        pc_->close();
    }

    std::optional<std::string> answer(const std::string& offer) {
        pc_->setRemoteDescription(rtc::Description(offer, rtc::Description::Type::Offer));
        auto answer = answer_.get_future();
        if (answer.wait_for(10s) != std::future_status::ready) return std::nullopt;
        return answer.get();
    }

    FrameCollector frames;

private:
    std::shared_ptr<rtc::PeerConnection> pc_ = std::make_shared<rtc::PeerConnection>();
    std::promise<std::string> answer_;
    std::mutex mu_;
    std::shared_ptr<rtc::Track> track_;  // guarded by mu_
};

// The colour at a corner of the screen, away from the pointer, in the frames that arrive until
// one shows `wanted`.
bool frameShows(FrameCollector& frames, Vp8Decoder& decoder, Rgb wanted, std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        auto frame = frames.next(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!frame) return false;
        auto seen = decoder.decode(*frame, 5, 5);
        EXPECT_EQ(seen.width, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(seen.height, GetSystemMetrics(SM_CYSCREEN));
        bool matches = true;
        for (int c = 0; c < 3; ++c) matches = matches && std::abs(seen.colour[c] - wanted[c]) <= 24;
        if (matches) return true;
    }
    return false;
}

TEST(WindowsScreenVideo, GdiPicturesReachAPeerAsVp8FramesOnlyWhenTheScreenChanges) {
    if (!underWine()) GTEST_SKIP() << "the screen is changed with the X server's xsetroot";
    runHostTool("/usr/bin/xsetroot", {"-solid", "#204080"});
    EventLoopThread loop;
    provideVideoPeers(makeScreenVideoPeer);

    std::promise<std::string> offer;
    std::mutex mu;
    std::vector<std::string> states;
    SendFunc send([&](const JsonMap& message) {
        const auto& type = message.at("type").as<std::string>();
        std::lock_guard lock(mu);
        if (type == "screen_video_offer") offer.set_value(message.at("sdp").as<std::string>());
        if (type == "screen_video_state") states.push_back(message.at("state").as<std::string>());
    });
    auto video = ScreenVideo::start(makePlatform(), send);
    ASSERT_TRUE(video) << video.error().message;
    auto offered = offer.get_future();
    ASSERT_EQ(offered.wait_for(10s), std::future_status::ready) << "no offer";

    Receiver receiver;
    auto answer = receiver.answer(offered.get());
    ASSERT_TRUE(answer) << "no answer";
    ASSERT_TRUE((*video)->answer(*answer));

    Vp8Decoder decoder;
    EXPECT_TRUE(frameShows(receiver.frames, decoder, {0x20, 0x40, 0x80}, 20s)) << "the first picture never came";
    runHostTool("/usr/bin/xsetroot", {"-solid", "#ff0000"});
    EXPECT_TRUE(frameShows(receiver.frames, decoder, {0xff, 0, 0}, 5s)) << "the change never came";

    // Once the screen has settled, nothing more is sent.
    std::this_thread::sleep_for(1s);
    while (receiver.frames.next(0ms)) {
    }
    EXPECT_FALSE(receiver.frames.next(700ms)) << "a still screen sent a frame";
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(states, std::vector<std::string>{"open"});
    }
    (*video)->stop();
}

}  // namespace

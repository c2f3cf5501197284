#pragma once
// One screen video session of one page: the screen is looked at when the display says it changed
// (or at a steady pace where it cannot say), at most 30 times a second, and each change leaves as
// one VP8 frame on the session's WebRTC track. Waiting happens on the event loop; taking and
// encoding a picture on the blocking pool, one at a time. A still screen costs nothing.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

#include "core/send_func.hpp"
#include "platform/platform.hpp"
#include "video/video_peer.hpp"
#include "video/vp8_encoder.hpp"

namespace quorbit {

inline constexpr auto kVideoFrameInterval = std::chrono::milliseconds(33);
inline constexpr int kVideoPointScale = 65536;  // a point of the video: 0..65535 each way
inline constexpr int kVideoSessionLimit = 2;    // at once, in the whole agent

class ScreenVideo : public std::enable_shared_from_this<ScreenVideo> {
public:
    // Opens the screen and the peer; the offer reaches the page as screen_video_offer, and the
    // session's end as screen_video_state.
    static Result<std::shared_ptr<ScreenVideo>> start(const Platform& platform, SendFunc send);
    ~ScreenVideo();
    ScreenVideo(const ScreenVideo&) = delete;
    ScreenVideo& operator=(const ScreenVideo&) = delete;

    Status answer(const std::string& sdp);
    // Where a point of the video lies on the virtual screen; nothing before the first picture.
    std::optional<std::pair<int, int>> screenPoint(int x, int y) const;
    // The page moved the pointer: show it without waiting for the screen to change.
    void look();
    // Any thread; the session sends nothing more.
    void stop();

private:
    ScreenVideo(std::unique_ptr<ScreenFrames> frames, SendFunc send);
    void opened();
    void ended(const std::string& why);
    void schedule();
    void waitForChange();
    void takePicture();
    void pictureDone(bool more);
    std::shared_ptr<VideoPeer> peer();

    // Touched by one picture at a time (busy_ on the loop says which).
    std::unique_ptr<ScreenFrames> frames_;
    Vp8Encoder encoder_;
    int failures_ = 0;
    // Any thread.
    SendFunc send_;
    std::atomic<bool> keyWanted_{true};
    std::atomic<bool> lookWanted_{false};  // a picture even if the screen did not change
    std::atomic<bool> stopped_{false};
    const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    mutable std::mutex mu_;
    std::shared_ptr<VideoPeer> peer_;  // guarded by mu_; let go by stop()
    std::optional<ScreenArea> area_;   // guarded by mu_: where the last picture lay
    // The event loop's.
    boost::asio::steady_timer timer_;
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
    boost::asio::posix::stream_descriptor changes_;
#endif
    bool open_ = false, busy_ = false, again_ = false, waiting_ = false;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace quorbit

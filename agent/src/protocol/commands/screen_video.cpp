// The screen as video for the browser remote (the phone app keeps the JPEG mirror): the page asks,
// the agent offers a WebRTC connection, the page answers; taps and drags on the video arrive as
// points of the picture.
#include "core/log.hpp"
#include "protocol/command.hpp"
#include "video/screen_video.hpp"

namespace quorbit {
namespace {

constexpr std::size_t kAnswerLimit = 64 * 1024;  // a browser's answer is a few kilobytes

class ScreenVideoState : public FeatureState {
public:
    ~ScreenVideoState() override { stop(); }
    void phoneGone() override { stop(); }
    void stop() {
        if (video) video->stop();
        video.reset();
    }
    std::shared_ptr<ScreenVideo> video;
};

struct VideoAnswer {
    std::string sdp;
    void fields(RequestFields& f) { f.text("sdp", sdp); }
};

struct VideoPointer {
    std::int64_t x = 0, y = 0;
    bool click = false;
    void fields(RequestFields& f) { f.integer("x", x).integer("y", y).flag("click", click); }
};

void startVideo(CommandContext& c, const NoFields&) {
    auto& state = c.state<ScreenVideoState>();
    state.stop();  // one session per page
    auto video = ScreenVideo::start(c.platform, c.send);
    if (!video) {
        logf("[VIDEO] Screen video refused: {}", video.error().message);
        return c.respond({{"type", "screen_video_state"}, {"state", "ended"}, {"reason", video.error().message}});
    }
    logLine("[VIDEO] Screen video offered");
    state.video = std::move(*video);
}

void answerVideo(CommandContext& c, const VideoAnswer& r) {
    auto& state = c.state<ScreenVideoState>();
    if (!state.video) return c.respondError(Error{"the screen video is not running"});
    if (r.sdp.size() > kAnswerLimit) return c.respondError(Error{"the screen video's answer is too long"});
    if (auto accepted = state.video->answer(r.sdp); !accepted) {
        state.stop();
        c.respond({{"type", "screen_video_state"}, {"state", "ended"}, {"reason", accepted.error().message}});
    }
}

void pointAt(CommandContext& c, const VideoPointer& r) {
    auto& state = c.state<ScreenVideoState>();
    if (!state.video || r.x < 0 || r.y < 0 || r.x >= kVideoPointScale || r.y >= kVideoPointScale) return;
    auto point = state.video->screenPoint(static_cast<int>(r.x), static_cast<int>(r.y));
    if (!point) return;
    c.platform.input->MoveTo(point->first, point->second);
    if (r.click) c.platform.input->Click(MouseButton::Left);
    state.video->look();
}

void stopVideo(CommandContext& c, const NoFields&) { c.state<ScreenVideoState>().stop(); }

}  // namespace

namespace commands {

CommandList screenVideo() {
    return {
        {"screen_video_start", startVideo},
        {"screen_video_answer", answerVideo},
        {"screen_video_pointer", pointAt, Blocks::Never},
        {"screen_video_stop", stopVideo, Blocks::Never},
    };
}

}  // namespace commands
}  // namespace quorbit

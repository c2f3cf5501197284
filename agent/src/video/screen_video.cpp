#include "video/screen_video.hpp"

#include <boost/asio/post.hpp>

#include "core/blocking_pool.hpp"
#include "core/event_loop.hpp"
#include "core/log.hpp"

namespace quorbit {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kVideoFailureLimit = 10;  // failed pictures in a row a session survives

std::atomic<int> sessions{0};

}  // namespace

Result<std::shared_ptr<ScreenVideo>> ScreenVideo::start(const Platform& platform, SendFunc send) {
    if (!platform.screenFrames) return fail("this platform has no screen video");
    if (sessions.fetch_add(1) >= kVideoSessionLimit) {
        --sessions;
        return fail("{} screen videos are already running", kVideoSessionLimit);
    }
    auto frames = platform.screenFrames();
    if (!frames) {
        --sessions;
        return std::unexpected(frames.error());
    }
    std::shared_ptr<ScreenVideo> video(new ScreenVideo(std::move(*frames), std::move(send)));
    std::weak_ptr<ScreenVideo> weak = video;
    auto onLoop = [weak](auto work) {
        return [weak, work](auto... args) {
            boost::asio::post(eventLoop(), [weak, work, args...] {
                if (auto self = weak.lock(); self && !self->stopped_) work(*self, args...);
            });
        };
    };
    auto peer = makeVideoPeer({
        .offer = [weak](std::string sdp) {
            if (auto self = weak.lock(); self && !self->stopped_)
                self->send_({{"type", "screen_video_offer"}, {"sdp", sdp}});
        },
        .open = onLoop([](ScreenVideo& self) { self.opened(); }),
        .keyFrameWanted = onLoop([](ScreenVideo& self) {
            self.keyWanted_ = true;
            self.schedule();
        }),
        .bitrate = [weak](unsigned kbps) {
            if (auto self = weak.lock()) self->encoder_.setBitrate(kbps);
        },
        .ended = onLoop([](ScreenVideo& self, std::string why) { self.ended(why); }),
    });
    if (!peer) return std::unexpected(peer.error());  // the destructor gives the place back
    std::lock_guard lock(video->mu_);
    video->peer_ = std::move(*peer);
    return video;
}

ScreenVideo::ScreenVideo(std::unique_ptr<ScreenFrames> frames, SendFunc send)
    : frames_(std::move(frames)),
      send_(std::move(send)),
      timer_(eventLoop())
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
      ,
      changes_(eventLoop())
#endif
{
}

ScreenVideo::~ScreenVideo() {
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
    if (changes_.is_open()) changes_.release();  // the display's own connection: not ours to close
#endif
    // Closing a peer connection waits for the library's threads: never on the event loop.
    if (peer_) runBlocking([peer = std::move(peer_)] {});
    --sessions;
}

Status ScreenVideo::answer(const std::string& sdp) {
    auto current = peer();
    if (!current) return fail("the screen video has ended");
    return current->acceptAnswer(sdp);
}

std::optional<std::pair<int, int>> ScreenVideo::screenPoint(int x, int y) const {
    std::lock_guard lock(mu_);
    if (!area_) return std::nullopt;
    auto scale = [](int at, int origin, int size) {
        return origin + static_cast<int>(static_cast<long long>(std::clamp(at, 0, kVideoPointScale - 1)) * size /
                                         kVideoPointScale);
    };
    return std::pair{scale(x, area_->x, area_->width), scale(y, area_->y, area_->height)};
}

void ScreenVideo::look() {
    // The server reports no damage when only the pointer moved.
    lookWanted_ = true;
    boost::asio::post(eventLoop(), [self = shared_from_this()] {
        if (!self->stopped_ && self->open_) self->schedule();
    });
}

void ScreenVideo::stop() {
    if (stopped_.exchange(true)) return;
    std::shared_ptr<VideoPeer> peer;
    {
        std::lock_guard lock(mu_);
        peer = std::move(peer_);
    }
    if (peer) runBlocking([peer = std::move(peer)] {});
    boost::asio::post(eventLoop(), [self = shared_from_this()] {
        self->timer_.cancel();
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
        if (self->changes_.is_open()) self->changes_.cancel();
#endif
    });
}

std::shared_ptr<VideoPeer> ScreenVideo::peer() {
    std::lock_guard lock(mu_);
    return peer_;
}

void ScreenVideo::opened() {
    if (open_) return;
    open_ = true;
    logLine("[VIDEO] Screen video connected");
    send_({{"type", "screen_video_state"}, {"state", "open"}});
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
    if (int signal = frames_->changeSignal(); signal >= 0) changes_.assign(signal);
#endif
    keyWanted_ = true;
    schedule();
}

void ScreenVideo::ended(const std::string& why) {
    logf("[VIDEO] Screen video ended: {}", why);
    send_({{"type", "screen_video_state"}, {"state", "ended"}, {"reason", why}});
    stop();
}

// On the loop: take a picture now, or once the frame interval has passed since the last one.
void ScreenVideo::schedule() {
    if (!open_) return;
    if (busy_) {
        again_ = true;
        return;
    }
    if (waiting_) {
        waiting_ = false;
        timer_.cancel();
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
        if (changes_.is_open()) changes_.cancel();
#endif
    }
    auto now = Clock::now();
    if (now < next_) {
        waiting_ = true;
        timer_.expires_at(next_);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error || self->stopped_ || !self->waiting_) return;
            self->waiting_ = false;
            self->schedule();
        });
        return;
    }
    busy_ = true;
    // The pace counts from each picture's start: taking and encoding it is part of the interval.
    next_ = now + kVideoFrameInterval;
    runBlocking([self = shared_from_this()] { self->takePicture(); });
}

// On the loop: nothing to do until the display reports a change, or the next look where it cannot.
void ScreenVideo::waitForChange() {
    waiting_ = true;
    auto wake = [self = shared_from_this()](boost::system::error_code error) {
        if (error || self->stopped_ || !self->waiting_) return;
        self->waiting_ = false;
        self->schedule();
    };
#if defined(BOOST_ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
    if (changes_.is_open()) return changes_.async_wait(boost::asio::posix::stream_descriptor::wait_read, wake);
#endif
    timer_.expires_at(next_);
    timer_.async_wait(wake);
}

// On the pool.
void ScreenVideo::takePicture() {
    bool more = false;
    bool key = keyWanted_.exchange(false);
    bool look = lookWanted_.exchange(false);
    auto picture = frames_->grab(key || look);
    Status outcome = ok;
    if (!picture) {
        outcome = std::unexpected(picture.error());
    } else if (*picture) {
        {
            std::lock_guard lock(mu_);
            area_ = (*picture)->area;
        }
        more = (*picture)->moreWaiting;
        auto timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began_);
        auto frame = encoder_.encode((*picture)->pixels, timestamp, key);
        if (!frame) {
            outcome = std::unexpected(frame.error());
        } else if (auto current = peer()) {
            current->send(frame->bytes, timestamp);
        }
    }
    if (!outcome) {
        keyWanted_ = keyWanted_ || key;
        logf("[VIDEO] Picture failed (#{}): {}", failures_ + 1, outcome.error().message);
        if (++failures_ > kVideoFailureLimit) {
            boost::asio::post(eventLoop(), [self = shared_from_this(), why = outcome.error().message] {
                if (!self->stopped_) self->ended(why);
            });
            return;
        }
    } else {
        failures_ = 0;
    }
    boost::asio::post(eventLoop(), [self = shared_from_this(), more] { self->pictureDone(more); });
}

// On the loop.
void ScreenVideo::pictureDone(bool more) {
    busy_ = false;
    if (stopped_) return;
    if (again_ || more) {
        again_ = false;
        return schedule();
    }
    waitForChange();
}

}  // namespace quorbit

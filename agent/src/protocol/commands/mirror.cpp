// The live screen mirror: start_mirror and stop_mirror, and the capture loop behind them.
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

#include "core/blocking_pool.hpp"
#include "core/event_loop.hpp"
#include "core/log.hpp"
#include "protocol/command.hpp"
#include "protocol/reply_pieces.hpp"

namespace quorbit {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMirrorFailureLimit = 10;  // failures in a row the mirror survives

// One capture loop: a timer on the event loop that hands each capture to the blocking pool. It
// touches nothing of the connection: the connection may be gone before the loop notices its stop.
// Ticks that fall while a frame is being captured and sent collapse into one, taken at once; the
// rest are lost.
class MirrorLoop : public std::enable_shared_from_this<MirrorLoop> {
public:
    MirrorLoop(Capture& capture, SendFunc send, Clock::duration interval)
        : capture_(capture), send_(std::move(send)), interval_(interval), timer_(eventLoop()) {}

    void start() {
        boost::asio::post(eventLoop(), [self = shared_from_this()] {
            self->nextTick_ = Clock::now() + self->interval_;
            self->wait();
        });
    }

    // Any thread. A capture under way finishes, unsent.
    void stop() {
        if (stopped_.exchange(true)) return;
        logLine("[HANDLER] Screen mirror stopped");
        boost::asio::post(eventLoop(), [self = shared_from_this()] { self->timer_.cancel(); });
    }

private:
    // The event loop's.
    void wait() {
        if (stopped_) return;
        timer_.expires_at(tickWaiting_ ? Clock::now() : nextTick_);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (ec || self->stopped_) return;
            if (!self->tickWaiting_) self->nextTick_ += self->interval_;
            self->tickWaiting_ = false;
            runBlocking([self] { self->captureAndSend(); });
        });
    }

    // The blocking pool's.
    void captureAndSend() {
        if (stopped_) return;
        auto frame = capture_.CaptureScreenMirrorFrame();
        if (stopped_) return;
        if (frame) {
            failures_ = 0;
            // A phone that cannot keep up gets fewer frames, not older ones.
            sendInPieces(send_, *frame, {}, "screen_frame", "screen_frame_chunk", WhenFull::Skip);
        } else {
            logf("[MIRROR] Capture error (#{}): {}", failures_ + 1, frame.error().message);
            if (failures_ == 0) {
                send_({{"type", "error"},
                       {"data", fmt::format("Screen capture failed: {}. Grant Screen Recording permission in "
                                            "System Settings.",
                                            frame.error().message)}});
            }
            if (++failures_ > kMirrorFailureLimit) {
                logLine("[MIRROR] Too many errors, stopping");
                stopped_ = true;
                return;
            }
        }
        boost::asio::post(eventLoop(), [self = shared_from_this()] {
            auto now = Clock::now();
            if (self->nextTick_ <= now) {
                self->tickWaiting_ = true;
                self->nextTick_ += ((now - self->nextTick_) / self->interval_ + 1) * self->interval_;
            }
            self->wait();
        });
    }

    Capture& capture_;
    const SendFunc send_;
    const Clock::duration interval_;
    std::atomic<bool> stopped_{false};
    int failures_ = 0;  // the capture's: one capture at a time
    // The event loop's.
    boost::asio::steady_timer timer_;
    Clock::time_point nextTick_;
    bool tickWaiting_ = false;
};

// The live screen mirror of one phone: one capture loop at a time.
class ScreenMirror : public FeatureState {
public:
    // A mirror must not capture for a connection that has gone.
    ~ScreenMirror() override { stop(); }

    // Ends the running loop, then starts one that sends a frame every `interval`.
    void start(Capture& capture, SendFunc send, std::chrono::milliseconds interval) {
        stop();
        loop_ = std::make_shared<MirrorLoop>(capture, std::move(send), interval);
        loop_->start();
    }
    // Ends the running loop; harmless when none runs.
    void stop() {
        if (loop_) loop_->stop();
        loop_.reset();
    }
    void phoneGone() override { stop(); }

private:
    std::shared_ptr<MirrorLoop> loop_;
};

struct StartMirror {
    std::int64_t fps = 0;
    void fields(RequestFields& f) {
        f.integer("fps", fps);
        f.accepted("quality", JsonFieldType::Integer);  // the platform picks each picture's quality
    }
};

void startMirror(CommandContext& c, const StartMirror& r) {
    std::int64_t rate = (r.fps >= 1 && r.fps <= 10) ? r.fps : 3;
    auto& mirror = c.state<ScreenMirror>();
    std::chrono::milliseconds interval(1000 / rate);
    logf("[HANDLER] Starting screen mirror at {} FPS (interval={})", rate, formatDuration(interval));
    mirror.start(*c.platform.capture, c.send, interval);
}

void stopMirror(CommandContext& c, const NoFields&) {
    logLine("[HANDLER] Stopping screen mirror");
    c.state<ScreenMirror>().stop();
}

}  // namespace

namespace commands {

CommandList mirror() {
    return {
        {"start_mirror", startMirror},
        {"stop_mirror", stopMirror},
    };
}

}  // namespace commands
}  // namespace quorbit

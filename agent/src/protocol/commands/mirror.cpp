// The live screen mirror: start_mirror and stop_mirror, and the capture loop behind them.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log.hpp"
#include "protocol/command.hpp"
#include "protocol/reply_pieces.hpp"

namespace quorbit {

using Clock = std::chrono::steady_clock;

// The mirror's stop signal, shared by the loop and whoever may stop it.
class MirrorSignal {
public:
    void stop() {
        {
            std::lock_guard lock(mu_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    // False when stopped before `deadline`.
    bool sleepUntil(Clock::time_point deadline) {
        std::unique_lock lock(mu_);
        return !wake_.wait_until(lock, deadline, [this] { return stopped_; });
    }
    bool stopped() {
        std::lock_guard lock(mu_);
        return stopped_;
    }

private:
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

// The live screen mirror of one phone: one capture loop at a time, on a thread of its own.
class ScreenMirror : public FeatureState {
public:
    // A mirror must not capture for a connection that has gone.
    ~ScreenMirror() override;

    // Ends the running loop, then starts one that sends a frame every `interval`.
    void start(Capture& capture, SendFunc send, std::chrono::milliseconds interval);
    // Asks the running loop to end; harmless when none runs.
    void stop();
    // Asks the running loop to end and waits until it has.
    void end();
    void phoneGone() override { stop(); }

private:
    std::shared_ptr<MirrorSignal> signal_;
    std::thread thread_;  // the loop behind signal_; joined before the next one starts
};

namespace {

constexpr int kMirrorFailureLimit = 10;  // failures in a row the mirror survives

// Runs on a thread of its own and touches nothing of the connection: the connection may be gone
// before the loop notices its stop signal.
void runMirrorLoop(Capture& capture, SendFunc send, std::shared_ptr<MirrorSignal> signal,
                   Clock::duration interval) {
    // A periodic timer that holds at most one tick: ticks that fall while a frame is being
    // captured and sent collapse into one, taken at once; the rest are lost.
    auto nextTick = Clock::now() + interval;
    bool tickWaiting = false;
    int failures = 0;
    while (true) {
        bool stopped = tickWaiting ? signal->stopped() : !signal->sleepUntil(nextTick);
        if (stopped) {
            logLine("[HANDLER] Screen mirror stopped");
            return;
        }
        if (!tickWaiting) nextTick += interval;
        tickWaiting = false;

        auto frame = capture.CaptureScreenMirrorFrame();
        if (frame) {
            failures = 0;
            // A phone that cannot keep up gets fewer frames, not older ones.
            sendInPieces(send, *frame, {}, "screen_frame", "screen_frame_chunk", WhenFull::Skip);
        } else {
            logf("[MIRROR] Capture error (#{}): {}", failures + 1, frame.error().message);
            if (failures == 0) {
                send({{"type", "error"},
                      {"data", fmt::format("Screen capture failed: {}. Grant Screen Recording permission in "
                                           "System Settings.",
                                           frame.error().message)}});
            }
            if (++failures > kMirrorFailureLimit) {
                logLine("[MIRROR] Too many errors, stopping");
                return;
            }
        }

        auto now = Clock::now();
        if (nextTick <= now) {
            tickWaiting = true;
            nextTick += ((now - nextTick) / interval + 1) * interval;
        }
    }
}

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
    mirror.end();  // one loop per connection
    std::chrono::milliseconds interval(1000 / rate);
    logf("[HANDLER] Starting screen mirror at {} FPS (interval={})", rate, formatDuration(interval));
    mirror.start(*c.platform.capture, c.send, interval);
}

void stopMirror(CommandContext& c, const NoFields&) {
    logLine("[HANDLER] Stopping screen mirror");
    c.state<ScreenMirror>().stop();
}

}  // namespace

ScreenMirror::~ScreenMirror() { end(); }

void ScreenMirror::start(Capture& capture, SendFunc send, std::chrono::milliseconds interval) {
    end();
    signal_ = std::make_shared<MirrorSignal>();
    thread_ = std::thread(runMirrorLoop, std::ref(capture), std::move(send), signal_, interval);
}

void ScreenMirror::stop() {
    if (signal_) signal_->stop();
    signal_.reset();
}

void ScreenMirror::end() {
    stop();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The loop's own send dropped the connection's last reference: it ends on its own.
        thread_.detach();
    } else {
        thread_.join();
    }
}

namespace commands {

CommandList mirror() {
    return {
        {"start_mirror", startMirror},
        {"stop_mirror", stopMirror},
    };
}

}  // namespace commands
}  // namespace quorbit

// Screenshots, file transfers in pieces and the live screen mirror.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/base64.hpp"
#include "core/chunking.hpp"
#include "core/log.hpp"
#include "protocol/command_handler.hpp"

namespace quorbit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPauseAfterPiece = 10ms;  // spaces out large screenshots and downloads
constexpr int kMirrorFailureLimit = 10;  // failures in a row the mirror survives

// Sends `text` as one `wholeType` reply (under "data") when it fits in one piece, else as
// numbered `pieceType` replies. `fields` go into every reply. With WhenFull::Skip the whole is
// dropped when the phone's queue is full as it starts; once a first piece left, the rest follow.
void sendInPieces(const SendFunc& send, std::string_view text, const JsonMap& fields, std::string_view wholeType,
                  std::string_view pieceType, Clock::duration pauseAfterPiece, WhenFull whenFull = WhenFull::Wait) {
    auto pieces = splitIntoChunks(text);
    if (pieces.size() == 1) {
        JsonMap reply = fields;
        reply["type"] = wholeType;
        reply["data"] = text;
        if (whenFull == WhenFull::Skip) send.offer(reply);
        else send(reply);
        return;
    }
    auto total = static_cast<std::int64_t>(pieces.size());
    for (std::int64_t index = 0; index < total; ++index) {
        JsonMap reply = fields;
        reply["type"] = pieceType;
        reply["chunk"] = pieces[static_cast<std::size_t>(index)];
        reply["index"] = index;
        reply["total"] = total;
        if (index == 0 && whenFull == WhenFull::Skip) {
            if (!send.offer(reply)) return;
        } else {
            send(reply);
        }
        if (pauseAfterPiece > Clock::duration::zero()) std::this_thread::sleep_for(pauseAfterPiece);
    }
}

// The path's last element; both separators count, and a drive name is not a name.
std::string fileNameOf(std::string_view path) {
    if (path.empty()) return ".";
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (driveLetter) path.remove_prefix(2);
    auto last = path.find_last_of("\\/");
    if (last != std::string_view::npos) path.remove_prefix(last + 1);
    if (path.empty()) return "\\";
    return std::string(path);
}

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

// Runs on a thread of its own and touches nothing of the handler: the handler may be gone
// before the loop notices its stop signal.
void runMirrorLoop(PlatformAdapter& adapter, SendFunc send, std::shared_ptr<MirrorSignal> signal,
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

        auto frame = adapter.CaptureScreenMirrorFrame();
        if (frame) {
            failures = 0;
            // A phone that cannot keep up gets fewer frames, not older ones.
            sendInPieces(send, *frame, {}, "screen_frame", "screen_frame_chunk", Clock::duration::zero(),
                         WhenFull::Skip);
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

}  // namespace

// A mirror must not capture for a connection that has gone.
CommandHandler::~CommandHandler() { endMirror(); }

void CommandHandler::endMirror() {
    if (mirrorCancelFunc) mirrorCancelFunc();
    if (!mirrorThread.joinable()) return;
    if (mirrorThread.get_id() == std::this_thread::get_id()) {
        // The loop's own send dropped the connection's last reference: it ends on its own.
        mirrorThread.detach();
    } else {
        mirrorThread.join();
    }
}

void CommandHandler::handleScreenshot(const Message&) {
    logLine("[HANDLER] Capturing screenshot");
    auto picture = adapter.CaptureScreenshot();
    if (!picture) {
        respondError(picture.error());
        return;
    }
    sendInPieces(sendFunc, *picture, {}, "screenshot_data", "screenshot_chunk", kPauseAfterPiece);
}

void CommandHandler::handleFileDownload(const Message& m) {
    logf("[HANDLER] Downloading file: {}", m.path);
    auto bytes = adapter.ReadFile(m.path);
    if (!bytes) {
        respondError(bytes.error());
        return;
    }
    std::string text = encodeBase64(*bytes);
    bytes->clear();
    bytes->shrink_to_fit();  // up to 50 MiB that the pieces no longer need
    sendInPieces(sendFunc, text, {{"path", m.path}, {"filename", fileNameOf(m.path)}}, "file_data", "file_chunk",
                 kPauseAfterPiece);
}

void CommandHandler::handleFileUpload(const Message& m) {
    logf("[HANDLER] Uploading file: {}", m.path);
    writeUpload(m.path, m.data);
}

void CommandHandler::handleFileUploadChunk(const Message& m) {
    auto whole = uploadChunks.add(m.path, m.index, m.total, m.chunk, Clock::now());
    if (!whole) return respondError(whole.error());
    logf("[HANDLER] Upload chunk {}/{} for {}", m.index + 1, m.total, m.path);  // index < total: no overflow
    if (*whole) writeUpload(m.path, **whole);
}

void CommandHandler::writeUpload(const std::string& path, std::string_view base64Text) {
    auto bytes = decodeBase64(base64Text);
    if (!bytes) {
        respondError(wrap("invalid base64 data", bytes.error()).error());
        return;
    }
    if (auto written = adapter.WriteFile(path, *bytes); !written) {
        respondError(written.error());
        return;
    }
    respond({{"type", "upload_result"}, {"success", true}, {"path", path}});
}

void CommandHandler::handleStartMirror(const Message& m) {
    std::int64_t rate = (m.fps >= 1 && m.fps <= 10) ? m.fps : 3;
    endMirror();  // one loop per handler
    auto signal = std::make_shared<MirrorSignal>();
    mirrorCancelFunc = [signal] { signal->stop(); };
    std::chrono::milliseconds interval(1000 / rate);
    logf("[HANDLER] Starting screen mirror at {} FPS (interval={})", rate, formatDuration(interval));
    mirrorThread = std::thread(runMirrorLoop, std::ref(adapter), sendFunc, std::move(signal), interval);
}

void CommandHandler::handleStopMirror(const Message&) {
    logLine("[HANDLER] Stopping screen mirror");
    if (mirrorCancelFunc) {
        mirrorCancelFunc();
        mirrorCancelFunc = nullptr;
    }
}

}  // namespace quorbit

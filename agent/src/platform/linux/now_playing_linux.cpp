// The now-playing helper: a program beside the agent (or where the package installs it) that follows the media players and keeps a
// state file in the temporary directory current. The agent starts it, restarts it when it has
// ended, and reads the file; at shutdown it stops it.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "core/log.hpp"
#include "core/process.hpp"
#include "platform/host.hpp"
#include "platform/now_playing.hpp"
#include "platform/platform.hpp"

namespace quorbit {
namespace {

constexpr const char* kHelperName = "nowplaying-helper";

// How long the helper has to end after SIGTERM, and again after SIGKILL.
constexpr auto kHelperStopLimit = std::chrono::milliseconds(500);

std::mutex nowPlayingMu;
std::condition_variable nowPlayingEnded;
bool nowPlayingRunning = false;  // guarded by nowPlayingMu
bool nowPlayingStopped = false;  // guarded by nowPlayingMu: shutdown has begun, no more starts
pid_t nowPlayingPid = 0;         // guarded by nowPlayingMu; meaningful while running

std::filesystem::path temporaryDirectory() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

class LinuxNowPlaying final : public NowPlaying {
public:
    JsonMap GetNowPlaying() override;
};

}  // namespace

std::string nowPlayingFilePath() { return (temporaryDirectory() / kNowPlayingFileName).string(); }

void startNowPlayingHelper() {
    std::lock_guard lock(nowPlayingMu);
    if (nowPlayingRunning || nowPlayingStopped) return;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    // Beside the agent in a build folder; in lib/quorbit next to bin/ once installed.
    auto dir = self.parent_path();
    auto installed = dir.parent_path() / "lib" / "quorbit";
    auto helper = dir / kHelperName;
    if (!std::filesystem::exists(helper, ec)) helper = installed / kHelperName;
    if (!std::filesystem::exists(helper, ec)) {
        logf("[MEDIA] {} not found in {} or {} — media panel will be empty", kHelperName, dir.string(),
             installed.string());
        return;
    }
    ProcessSpec spec;
    spec.program = helper.string();
    spec.environment = {{"QUORBIT_AGENT_PID", std::to_string(::getpid())}};
    auto pid = startDetached(spec, (temporaryDirectory() / kNowPlayingLogName).string(), [] {
        {
            std::lock_guard lock(nowPlayingMu);
            nowPlayingRunning = false;
        }
        nowPlayingEnded.notify_all();
    });
    if (!pid) {
        logf("[MEDIA] Failed to start helper: {}", pid.error().message);
        return;
    }
    nowPlayingRunning = true;
    nowPlayingPid = static_cast<pid_t>(*pid);
    logf("[MEDIA] Now Playing helper started via {} (PID {})", kHelperName, *pid);
}

// The helper leads a process group of its own (it was started in a session of its own), so the
// signal reaches what it started too. It is still unreaped while it counts as running, so its
// process id cannot have been given to another process.
void stopNowPlayingHelper() {
    std::unique_lock lock(nowPlayingMu);
    nowPlayingStopped = true;
    for (int signal : {SIGTERM, SIGKILL}) {
        if (!nowPlayingRunning) return;
        ::kill(-nowPlayingPid, signal);
        nowPlayingEnded.wait_for(lock, kHelperStopLimit, [] { return !nowPlayingRunning; });
    }
    if (nowPlayingRunning) logf("[MEDIA] Now Playing helper (PID {}) did not end", nowPlayingPid);
}

JsonMap LinuxNowPlaying::GetNowPlaying() {
    startNowPlayingHelper();
    std::ifstream in(nowPlayingFilePath(), std::ios::binary);
    if (!in) return defaultNowPlaying();
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nowPlayingFrom(content);
}

std::unique_ptr<NowPlaying> makeNowPlaying() { return std::make_unique<LinuxNowPlaying>(); }

}  // namespace quorbit

// The now-playing helper: a program beside the agent (or where the package installs it) that follows the media players and keeps a
// state file in the temporary directory current. The agent starts it, restarts it when it has
// ended, and reads the file.
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "core/log.hpp"
#include "core/process.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/now_playing.hpp"

namespace quorbit {
namespace {

constexpr const char* kHelperName = "nowplaying-helper";

std::mutex nowPlayingMu;
bool nowPlayingRunning = false;  // guarded by nowPlayingMu

std::filesystem::path temporaryDirectory() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

}  // namespace

std::filesystem::path LinuxNowPlaying::nowPlayingFilePath() { return temporaryDirectory() / kNowPlayingFileName; }

void LinuxNowPlaying::startNowPlayingHelper() {
    std::lock_guard lock(nowPlayingMu);
    if (nowPlayingRunning) return;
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
        std::lock_guard lock(nowPlayingMu);
        nowPlayingRunning = false;
    });
    if (!pid) {
        logf("[MEDIA] Failed to start helper: {}", pid.error().message);
        return;
    }
    nowPlayingRunning = true;
    logf("[MEDIA] Now Playing helper started via {} (PID {})", kHelperName, *pid);
}

JsonMap LinuxNowPlaying::GetNowPlaying() {
    startNowPlayingHelper();
    std::ifstream in(nowPlayingFilePath(), std::ios::binary);
    if (!in) return defaultNowPlaying();
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nowPlayingFrom(content);
}

}  // namespace quorbit

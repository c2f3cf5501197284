#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/command_line.hpp"
#include "core/log.hpp"
#include "core/process.hpp"
#include "core/process_windows.hpp"
#include "core/win32_text.hpp"
#include "platform/host.hpp"
#include "platform/now_playing.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {
namespace {

// How long the helper has to end once terminated.
constexpr auto kHelperStopLimit = std::chrono::milliseconds(1000);
// A helper that ends this soon after its start could not run here (a Windows edition without the
// media feature pack, a blocked script): it is started again only after a pause that doubles.
constexpr auto kEarlyEnd = std::chrono::seconds(10);
constexpr auto kFirstPause = std::chrono::seconds(5);
constexpr auto kLongestPause = std::chrono::minutes(5);

using Clock = std::chrono::steady_clock;

std::mutex nowPlayingMu;
std::condition_variable nowPlayingEnded;
bool nowPlayingRunning = false;      // guarded by nowPlayingMu
bool nowPlayingStopped = false;      // guarded by nowPlayingMu: shutdown has begun, no more starts
HANDLE nowPlayingProcess = nullptr;  // guarded by nowPlayingMu; the last helper started
HANDLE nowPlayingWait = nullptr;     // guarded by nowPlayingMu; the system's wait for its end
Clock::time_point helperStartedAt;   // guarded by nowPlayingMu
Clock::time_point helperEndedAt;     // guarded by nowPlayingMu
Clock::duration restartPause{};      // guarded by nowPlayingMu; zero while the helper runs on
bool earlyEndTold = false;           // guarded by nowPlayingMu

// Called once by the system's thread pool when the helper has ended, whatever ended it.
void CALLBACK helperEnded(PVOID, BOOLEAN) {
    {
        std::lock_guard lock(nowPlayingMu);
        nowPlayingRunning = false;
        helperEndedAt = Clock::now();
    }
    nowPlayingEnded.notify_all();
}

// Gives back the handles of a helper that has ended. The wait has fired, so unregistering it
// does not block.
void releaseEndedHelper() {
    if (nowPlayingWait) UnregisterWait(nowPlayingWait);
    if (nowPlayingProcess) CloseHandle(nowPlayingProcess);
    nowPlayingWait = nullptr;
    nowPlayingProcess = nullptr;
}

std::string temporaryDirectory() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD size = GetTempPathW(std::size(buffer), buffer);
    std::string dir = fromWide(std::wstring_view(buffer, size));
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

std::optional<std::string> ownDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0) return std::nullopt;
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(path.size() * 2);
    }
    return fromWide(path.substr(0, path.find_last_of(L'\\')));
}

bool exists(const std::string& path) {
    auto wide = toWide(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct Helper {
    std::string program;
    std::vector<std::string> args;
    std::string kind;
};

std::optional<Helper> findHelper(const std::string& dir) {
    std::string exe = dir + "\\nowplaying-helper.exe";
    if (exists(exe)) return Helper{exe, {}, ".NET helper"};
    std::string script = dir + "\\nowplaying_daemon.ps1";
    if (exists(script)) {
        auto powershell = findExecutable("powershell.exe");
        return Helper{powershell.value_or("powershell.exe"),
                      {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script},
                      "PowerShell script"};
    }
    return std::nullopt;
}

// The helper log, opened for appending and handed to the helper as its output; none when it fails.
HANDLE openHelperLog() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto path = toWide(temporaryDirectory() + "\\" + kNowPlayingLogName);
    if (!path) return nullptr;
    HANDLE log = CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    return log == INVALID_HANDLE_VALUE ? nullptr : log;
}

Result<PROCESS_INFORMATION> startHelper(const Helper& helper) {
    HANDLE input = openNullDevice(GENERIC_READ);
    HANDLE output = openHelperLog();
    if (!output) output = openNullDevice(GENERIC_WRITE);
    std::vector<std::string> argv{helper.program};
    argv.insert(argv.end(), helper.args.begin(), helper.args.end());
    // The helper ends once the agent that started it has gone.
    auto started = createProcessWithHandles(helper.program, windowsCommandLine(argv), input, output, output,
                                            {{"QUORBIT_AGENT_PID", std::to_string(GetCurrentProcessId())}});
    if (input) CloseHandle(input);
    if (output) CloseHandle(output);
    return started;
}

// Whether the helper that ended may be started again now; an early end lengthens the pause and is
// told once, with its exit code.
bool mayRestart() {
    if (!nowPlayingProcess) return true;
    if (helperEndedAt - helperStartedAt >= kEarlyEnd) {
        restartPause = {};
        return true;
    }
    if (restartPause == Clock::duration{}) {
        restartPause = kFirstPause;
        if (!earlyEndTold) {
            earlyEndTold = true;
            DWORD code = 0;
            GetExitCodeProcess(nowPlayingProcess, &code);
            logf("[MEDIA] Now Playing helper ended at its start (exit code {}); it is started again after a pause "
                 "that grows up to {} minutes. Its output is in {}\\{}; Windows editions without the Media Feature "
                 "Pack cannot run it",
                 code, std::chrono::duration_cast<std::chrono::minutes>(kLongestPause).count(), temporaryDirectory(),
                 kNowPlayingLogName);
        }
    }
    if (Clock::now() - helperEndedAt < restartPause) return false;
    restartPause = std::min<Clock::duration>(restartPause * 2, kLongestPause);
    return true;
}

class WindowsNowPlaying final : public NowPlaying {
public:
    JsonMap GetNowPlaying() override;
};

}  // namespace

std::string nowPlayingFilePath() { return temporaryDirectory() + "\\" + kNowPlayingFileName; }

void startNowPlayingHelper() {
    std::lock_guard lock(nowPlayingMu);
    if (nowPlayingRunning || nowPlayingStopped || !mayRestart()) return;
    releaseEndedHelper();
    auto dir = ownDirectory();
    if (!dir) return;
    auto helper = findHelper(*dir);
    if (!helper) {
        logf("[MEDIA] Neither nowplaying-helper.exe nor nowplaying_daemon.ps1 found in {} \u2014 media panel will be empty",
             *dir);
        return;
    }
    auto started = startHelper(*helper);
    if (!started) {
        logf("[MEDIA] Failed to start helper: {}", started.error().message);
        return;
    }
    logf("[MEDIA] Now Playing helper started via {} (PID {})", helper->kind, started->dwProcessId);
    CloseHandle(started->hThread);
    nowPlayingProcess = started->hProcess;
    helperStartedAt = Clock::now();
    // Without the wait the helper counts as running for good: it is never started twice.
    nowPlayingRunning = true;
    if (!RegisterWaitForSingleObject(&nowPlayingWait, nowPlayingProcess, helperEnded, nullptr, INFINITE,
                                     WT_EXECUTEONLYONCE)) {
        nowPlayingWait = nullptr;
        logf("[MEDIA] Cannot watch the helper: error {}", GetLastError());
    }
}

void stopNowPlayingHelper() {
    std::unique_lock lock(nowPlayingMu);
    nowPlayingStopped = true;
    if (nowPlayingRunning) {
        TerminateProcess(nowPlayingProcess, 0);
        if (!nowPlayingEnded.wait_for(lock, kHelperStopLimit, [] { return !nowPlayingRunning; })) {
            logLine("[MEDIA] Now Playing helper did not end");
            return;
        }
    }
    releaseEndedHelper();
}

JsonMap WindowsNowPlaying::GetNowPlaying() {
    startNowPlayingHelper();
    auto path = toWide(nowPlayingFilePath());
    if (!path) return defaultNowPlaying();
    std::ifstream file(std::filesystem::path(*path), std::ios::binary);
    if (!file) return defaultNowPlaying();
    std::ostringstream content;
    content << file.rdbuf();
    return nowPlayingFrom(content.str());
}

std::unique_ptr<NowPlaying> makeNowPlaying() { return std::make_unique<WindowsNowPlaying>(); }

}  // namespace quorbit

#pragma once
// Every operating-system operation behind one interface. The dispatcher holds it and never
// touches the system itself. All operations block until done and are safe to call concurrently.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorbit {

struct TaskInfo {
    std::string name;
    std::int64_t pid = 0;
    std::string memory;  // share of physical memory in percent, one decimal ("3.2")
    Json toJson() const { return JsonRecord{{"name", name}, {"pid", pid}, {"memory", memory}}; }
};

struct RunningAppInfo {
    std::string name;
    std::int64_t pid = 0;
    Json toJson() const { return JsonRecord{{"name", name}, {"pid", pid}}; }
};

struct AppInfo {
    std::string name;
    Json toJson() const { return JsonRecord{{"name", name}}; }
};

struct FileEntry {
    std::string name;
    bool isDir = false;
    std::int64_t size = 0;
    std::string modified;  // local time, "2024-03-05 14:07"
    Json toJson() const {
        return JsonRecord{{"name", name}, {"is_dir", isDir}, {"size", size}, {"modified", modified}};
    }
};

// A level with the error that explains why it is only the fallback (50).
struct Level {
    std::int64_t percent = 50;
    Status status;
};

class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;

    virtual Result<std::string> CaptureScreenMirrorFrame() = 0;  // base64 JPEG, 960 wide, quality 45
    virtual Result<std::string> CaptureScreenshot() = 0;         // base64 JPEG, 1280 wide, quality 75
    virtual Status DeleteFile(const std::string& path) = 0;
    virtual Status GameControl(const std::string& action) = 0;  // never fails
    virtual Level GetBrightness() = 0;
    virtual Result<std::string> GetClipboard() = 0;
    virtual JsonMap GetNowPlaying() = 0;  // never fails; a new map each call
    virtual std::string GetPlatformName() = 0;
    virtual Result<std::vector<RunningAppInfo>> GetRunningApps() = 0;
    virtual JsonMap GetSystemInfo() = 0;  // never fails
    virtual Result<std::vector<TaskInfo>> GetTaskList() = 0;
    virtual Level GetVolume() = 0;
    virtual Result<bool> GetWiFiState() = 0;
    virtual Result<bool> IsMuted() = 0;
    virtual Status KillProcess(std::int64_t pid) = 0;
    virtual Status LaunchApp(const std::string& name) = 0;
    virtual Result<std::vector<AppInfo>> ListApps() = 0;
    virtual Result<std::vector<FileEntry>> ListDirectory(const std::string& path) = 0;
    virtual Status LockScreen() = 0;
    virtual Status MediaControl(const std::string& action) = 0;                    // never fails
    virtual Status MoveMouse(const std::string& direction, std::int64_t distance) = 0;  // never fails
    virtual Status MoveMouseRelative(std::int64_t dx, std::int64_t dy) = 0;        // never fails
    virtual Status PressKey(const std::string& key) = 0;                           // never fails
    virtual Result<std::string> ReadFile(const std::string& path) = 0;  // at most 50 MiB
    virtual Status RightClick() = 0;                                    // never fails
    virtual std::string RunTerminalCommand(const std::string& commandLine) = 0;  // never fails
    virtual Status SetBrightness(std::int64_t percent) = 0;  // clamped to 0..100
    virtual Status SetClipboard(const std::string& text) = 0;
    virtual Status SetMute(bool muted) = 0;
    virtual Status SetVolume(std::int64_t percent) = 0;  // clamped to 0..100
    virtual Status SetWiFi(bool enabled) = 0;
    virtual Status ShowNotification(const std::string& title, const std::string& message) = 0;
    virtual Status Shutdown(const std::string& action) = 0;  // "shutdown", "restart", "sleep"
    virtual Status TypeText(const std::string& text) = 0;    // never fails
    virtual Status WriteFile(const std::string& path, const std::string& bytes) = 0;
};

// The adapter of the platform this executable was built for; starts its background work.
std::unique_ptr<PlatformAdapter> NewPlatformAdapter();

}  // namespace quorbit

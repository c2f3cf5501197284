#pragma once
// The Windows implementation: Win32 calls, Windows tools and PowerShell. Stateless apart from
// the now-playing helper's running flag.
#include "platform/platform_adapter.hpp"

namespace quorbit {

class WindowsAdapter final : public PlatformAdapter {
public:
    Result<std::string> CaptureScreenMirrorFrame() override;
    Result<std::string> CaptureScreenshot() override;
    Status DeleteFile(const std::string& path) override;
    Status GameControl(const std::string& action) override;
    Level GetBrightness() override;
    Result<std::string> GetClipboard() override;
    JsonMap GetNowPlaying() override;
    std::string GetPlatformName() override;
    Result<std::vector<RunningAppInfo>> GetRunningApps() override;
    JsonMap GetSystemInfo() override;
    Result<std::vector<TaskInfo>> GetTaskList() override;
    Level GetVolume() override;
    Result<bool> GetWiFiState() override;
    Result<bool> IsMuted() override;
    Status KillProcess(std::int64_t pid) override;
    Status LaunchApp(const std::string& name) override;
    Result<std::vector<AppInfo>> ListApps() override;
    Result<std::vector<FileEntry>> ListDirectory(const std::string& path) override;
    Status LockScreen() override;
    Status MediaControl(const std::string& action) override;
    Status MoveMouse(const std::string& direction, std::int64_t distance) override;
    Status MoveMouseRelative(std::int64_t dx, std::int64_t dy) override;
    Status PressKey(const std::string& key) override;
    Result<std::string> ReadFile(const std::string& path) override;
    Status RightClick() override;
    std::string RunTerminalCommand(const std::string& commandLine) override;
    Status SetBrightness(std::int64_t percent) override;
    Status SetClipboard(const std::string& text) override;
    Status SetMute(bool muted) override;
    Status SetVolume(std::int64_t percent) override;
    Status SetWiFi(bool enabled) override;
    Status ShowNotification(const std::string& title, const std::string& message) override;
    Status Shutdown(const std::string& action) override;
    Status TypeText(const std::string& text) override;
    Status WriteFile(const std::string& path, const std::string& bytes) override;
};

// Input primitives: one SendInput call per event.
void winMoveMouseRelative(std::int64_t dx, std::int64_t dy);
void winLeftClick();
void winRightClick();
void winSendVK(std::uint16_t vk);
void winTypeText(const std::string& text);

Result<std::string> captureScreenWindows(int width, int quality);

// The master volume scalar (0.0 to 1.0) in percent, rounded as the phone has always been told.
std::int64_t volumePercent(float scalar);

// Path policy: a leading tilde is the profile directory, and nothing outside it is reached.
std::string expandPathWindows(const std::string& path);
Status validatePathWindows(const std::string& path);

std::string nowPlayingFilePath();
void startNowPlayingHelper();

}  // namespace quorbit

#pragma once
#include <filesystem>

#include "platform/platform_adapter.hpp"

namespace quorbit {

class LinuxAdapter final : public PlatformAdapter {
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

    // The now-playing helper (now_playing_linux.cpp): its state file, and a start unless one runs.
    static std::filesystem::path nowPlayingFilePath();
    static void startNowPlayingHelper();
};

}  // namespace quorbit

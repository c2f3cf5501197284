#pragma once
// The Linux implementations: the desktop's own tools and libraries (X11, PulseAudio, /proc, ...).
#include <filesystem>

#include "platform/platform.hpp"

namespace quorbit {

class LinuxSound final : public Sound {
public:
    Level GetVolume() override;
    Status SetVolume(std::int64_t percent) override;
    Result<bool> IsMuted() override;
    Status SetMute(bool muted) override;
};

class LinuxBrightness final : public Brightness {
public:
    Level GetBrightness() override;
    Status SetBrightness(std::int64_t percent) override;
};

class LinuxInput final : public Input {
public:
    Status MoveMouse(const std::string& direction, std::int64_t distance) override;
    Status MoveMouseRelative(std::int64_t dx, std::int64_t dy) override;
    Status RightClick() override;
    Status TypeText(const std::string& text) override;
    Status PressKey(const std::string& key) override;
    Status MediaControl(const std::string& action) override;
    Status GameControl(const std::string& action) override;
};

class LinuxCapture final : public Capture {
public:
    Result<std::string> CaptureScreenshot() override;
    Result<std::string> CaptureScreenMirrorFrame() override;
};

class LinuxClipboard final : public Clipboard {
public:
    Result<std::string> GetClipboard() override;
    Status SetClipboard(const std::string& text) override;
};

class LinuxNotifications final : public Notifications {
public:
    Status ShowNotification(const std::string& title, const std::string& message) override;
};

class LinuxPower final : public Power {
public:
    Status LockScreen() override;
    Status Shutdown(const std::string& action) override;
};

class LinuxNetwork final : public Network {
public:
    Result<bool> GetWiFiState() override;
    Status SetWiFi(bool enabled) override;
};

class LinuxProcesses final : public Processes {
public:
    Result<std::vector<TaskInfo>> GetTaskList() override;
    Status KillProcess(std::int64_t pid) override;
    std::string RunTerminalCommand(const std::string& commandLine) override;
    JsonMap GetSystemInfo() override;
};

class LinuxApps final : public Apps {
public:
    Result<std::vector<RunningAppInfo>> GetRunningApps() override;
    Result<std::vector<AppInfo>> ListApps() override;
    Status LaunchApp(const std::string& name) override;
};

class LinuxFiles final : public Files {
public:
    Result<std::vector<FileEntry>> ListDirectory(const std::string& path) override;
    Result<std::string> ReadFile(const std::string& path) override;
    Status WriteFile(const std::string& path, const std::string& bytes) override;
    Status DeleteFile(const std::string& path) override;
};

class LinuxNowPlaying final : public NowPlaying {
public:
    JsonMap GetNowPlaying() override;

    // The helper (now_playing_linux.cpp): its state file, and a start unless one runs.
    static std::filesystem::path nowPlayingFilePath();
    static void startNowPlayingHelper();
};

}  // namespace quorbit

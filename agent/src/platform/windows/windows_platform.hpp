#pragma once
// The Windows implementations: Win32 calls, Windows tools and PowerShell. Stateless apart from
// the now-playing helper's running flag.
#include "platform/platform.hpp"

namespace quorbit {

class WindowsSound final : public Sound {
public:
    Level GetVolume() override;
    Status SetVolume(std::int64_t percent) override;
    Result<bool> IsMuted() override;
    Status SetMute(bool muted) override;
};

class WindowsBrightness final : public Brightness {
public:
    Level GetBrightness() override;
    Status SetBrightness(std::int64_t percent) override;
};

class WindowsInput final : public Input {
public:
    Status MoveMouse(const std::string& direction, std::int64_t distance) override;
    Status MoveMouseRelative(std::int64_t dx, std::int64_t dy) override;
    Status RightClick() override;
    Status TypeText(const std::string& text) override;
    Status PressKey(const std::string& key) override;
    Status MediaControl(const std::string& action) override;
    Status GameControl(const std::string& action) override;
};

class WindowsCapture final : public Capture {
public:
    Result<std::string> CaptureScreenshot() override;
    Result<std::string> CaptureScreenMirrorFrame() override;
};

class WindowsClipboard final : public Clipboard {
public:
    Result<std::string> GetClipboard() override;
    Status SetClipboard(const std::string& text) override;
};

class WindowsNotifications final : public Notifications {
public:
    Status ShowNotification(const std::string& title, const std::string& message) override;
};

class WindowsPower final : public Power {
public:
    Status LockScreen() override;
    Status Shutdown(const std::string& action) override;
};

class WindowsNetwork final : public Network {
public:
    Result<bool> GetWiFiState() override;
    Status SetWiFi(bool enabled) override;
};

class WindowsProcesses final : public Processes {
public:
    Result<std::vector<TaskInfo>> GetTaskList() override;
    Status KillProcess(std::int64_t pid) override;
    std::string RunTerminalCommand(const std::string& commandLine) override;
    JsonMap GetSystemInfo() override;
};

class WindowsApps final : public Apps {
public:
    Result<std::vector<RunningAppInfo>> GetRunningApps() override;
    Result<std::vector<AppInfo>> ListApps() override;
    Status LaunchApp(const std::string& name) override;
};

class WindowsFiles final : public Files {
public:
    Result<std::vector<FileEntry>> ListDirectory(const std::string& path) override;
    Result<std::string> ReadFile(const std::string& path) override;
    Status WriteFile(const std::string& path, const std::string& bytes) override;
    Status DeleteFile(const std::string& path) override;
};

class WindowsNowPlaying final : public NowPlaying {
public:
    JsonMap GetNowPlaying() override;
};

// Input primitives: one SendInput call per mouse event and per key stroke (down and up).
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

#include "platform/linux/linux_adapter.hpp"

#include "platform/linux/x11_capture.hpp"

namespace quorbit {
namespace {

// Operations whose Linux mechanism has not been built yet say so plainly.
std::unexpected<Error> notYet(std::string_view operation) { return fail("{} is not available on linux yet", operation); }

}  // namespace

std::unique_ptr<PlatformAdapter> NewPlatformAdapter() { return std::make_unique<LinuxAdapter>(); }

std::string LinuxAdapter::GetPlatformName() { return "linux"; }

Result<std::string> LinuxAdapter::CaptureScreenMirrorFrame() { return captureScreenX11(960, 45); }
Result<std::string> LinuxAdapter::CaptureScreenshot() { return captureScreenX11(1280, 75); }
Status LinuxAdapter::DeleteFile(const std::string&) { return notYet("DeleteFile"); }
Status LinuxAdapter::GameControl(const std::string&) { return notYet("GameControl"); }
Level LinuxAdapter::GetBrightness() { return {50, notYet("GetBrightness")}; }
Result<std::string> LinuxAdapter::GetClipboard() { return notYet("GetClipboard"); }
JsonMap LinuxAdapter::GetNowPlaying() { return {}; }
Result<std::vector<RunningAppInfo>> LinuxAdapter::GetRunningApps() { return notYet("GetRunningApps"); }
JsonMap LinuxAdapter::GetSystemInfo() { return {}; }
Result<std::vector<TaskInfo>> LinuxAdapter::GetTaskList() { return notYet("GetTaskList"); }
Level LinuxAdapter::GetVolume() { return {50, notYet("GetVolume")}; }
Result<bool> LinuxAdapter::GetWiFiState() { return notYet("GetWiFiState"); }
Result<bool> LinuxAdapter::IsMuted() { return notYet("IsMuted"); }
Status LinuxAdapter::KillProcess(std::int64_t) { return notYet("KillProcess"); }
Status LinuxAdapter::LaunchApp(const std::string&) { return notYet("LaunchApp"); }
Result<std::vector<AppInfo>> LinuxAdapter::ListApps() { return notYet("ListApps"); }
Result<std::vector<FileEntry>> LinuxAdapter::ListDirectory(const std::string&) { return notYet("ListDirectory"); }
Status LinuxAdapter::LockScreen() { return notYet("LockScreen"); }
Status LinuxAdapter::MediaControl(const std::string&) { return notYet("MediaControl"); }
Status LinuxAdapter::MoveMouse(const std::string&, std::int64_t) { return notYet("MoveMouse"); }
Status LinuxAdapter::MoveMouseRelative(std::int64_t, std::int64_t) { return notYet("MoveMouseRelative"); }
Status LinuxAdapter::PressKey(const std::string&) { return notYet("PressKey"); }
Result<std::string> LinuxAdapter::ReadFile(const std::string&) { return notYet("ReadFile"); }
Status LinuxAdapter::RightClick() { return notYet("RightClick"); }
std::string LinuxAdapter::RunTerminalCommand(const std::string&) { return "RunTerminalCommand is not available on linux yet"; }
Status LinuxAdapter::SetBrightness(std::int64_t) { return notYet("SetBrightness"); }
Status LinuxAdapter::SetClipboard(const std::string&) { return notYet("SetClipboard"); }
Status LinuxAdapter::SetMute(bool) { return notYet("SetMute"); }
Status LinuxAdapter::SetVolume(std::int64_t) { return notYet("SetVolume"); }
Status LinuxAdapter::SetWiFi(bool) { return notYet("SetWiFi"); }
Status LinuxAdapter::ShowNotification(const std::string&, const std::string&) { return notYet("ShowNotification"); }
Status LinuxAdapter::Shutdown(const std::string&) { return notYet("Shutdown"); }
Status LinuxAdapter::TypeText(const std::string&) { return notYet("TypeText"); }
Status LinuxAdapter::WriteFile(const std::string&, const std::string&) { return notYet("WriteFile"); }

}  // namespace quorbit

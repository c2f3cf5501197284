#include "platform/windows/win32.hpp"  // before anything that declares DeleteFile

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <powrprof.h>

#include "core/log.hpp"  // quoted
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/powershell.hpp"
#include "platform/windows/system_controls_windows.hpp"

namespace quorbit {
namespace {

std::int64_t clampPercent(std::int64_t percent) { return std::clamp<std::int64_t>(percent, 0, 100); }

// The whole text as one number, as a strict parser reads it.
template <class T>
Result<T> parseWhole(const std::string& text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return fail("parsing {}: invalid syntax", quoted(text));
    return value;
}

bool equalsIgnoringCase(const std::string& a, std::string_view b) { return toLowerAscii(a) == toLowerAscii(b); }

Status runTool(std::string program, std::vector<std::string> args) {
    return runProcess({.program = std::move(program), .args = std::move(args), .output = ProcessSpec::Output::Discard})
        .status;
}

// Suspend, never hibernate: rundll32 would pass its argument text where SetSuspendState takes a
// flag, which reads as "hibernate". The privilege is held but disabled in a standard token.
Status suspend() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges{1, {{{}, SE_PRIVILEGE_ENABLED}}};
        if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    if (SetSuspendState(FALSE, FALSE, FALSE)) return ok;
    return fail("{}", lastErrorText());
}

// Modern Standby (S0 low-power idle) has no sleep to suspend to: the machine goes to standby
// when the display turns off, as its power button does.
Status standby() {
    if (PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2)) return ok;
    return fail("{}", lastErrorText());
}

// Modern Standby, as the power capabilities' AoAc flag tells it (read through the platform
// information, which every SDK's headers name alike).
bool modernStandby() {
    POWER_PLATFORM_INFORMATION platform{};
    return CallNtPowerInformation(PlatformInformation, nullptr, 0, &platform, sizeof platform) == 0 && platform.AoAc;
}

// The sleep this PC has: Modern Standby machines answer "not supported" to a suspend.
Status sleepNow() {
    if (modernStandby()) return standby();
    SYSTEM_POWER_CAPABILITIES capabilities{};
    if (!GetPwrCapabilities(&capabilities)) return fail("sleep: power capabilities: {}", lastErrorText());
    if (capabilities.SystemS1 || capabilities.SystemS2 || capabilities.SystemS3) return suspend();
    return fail("sleep: this PC offers no sleep state");
}

const std::map<std::string, std::function<Status()>, std::less<>>& powerActions() {
    static const std::map<std::string, std::function<Status()>, std::less<>> table{
        {"shutdown", [] { return runTool("shutdown.exe", {"/s", "/t", "0"}); }},
        {"restart", [] { return runTool("shutdown.exe", {"/r", "/t", "0"}); }},
        {"sleep", sleepNow},
    };
    return table;
}

// The default playback device (render flow, multimedia role), its volume control activated
// in-process for one operation. Errors read "<operation>: <step>: <system message>".
Status withEndpointVolume(std::string_view operation, const std::function<HRESULT(IAudioEndpointVolume&)>& use) {
    ComApartment com;
    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(enumerator.out()));
    if (FAILED(hr)) return wrap(operation, comFailure("create device enumerator", hr).error());
    ComPtr<IMMDevice> device;
    if (FAILED(hr = enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.out())))
        return wrap(operation, comFailure("default audio endpoint", hr).error());
    ComPtr<IAudioEndpointVolume> volume;
    if (FAILED(hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                     reinterpret_cast<void**>(volume.out()))))
        return wrap(operation, comFailure("activate endpoint volume", hr).error());
    if (FAILED(hr = use(*volume.p))) return comFailure(operation, hr);
    return ok;
}

// Another program may hold the clipboard for a moment: try for about half a second. `owner` is the
// window that owns what is put there; reading needs none.
bool openClipboard(HWND owner = nullptr) {
    for (int attempt = 0; attempt < 25; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(20);
    }
    return false;
}

// A message-only window for one change of the clipboard: opened without an owner, EmptyClipboard
// leaves the clipboard to no window and SetClipboardData may then fail.
struct ClipboardOwner {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ~ClipboardOwner() {
        if (window) DestroyWindow(window);
    }
    ClipboardOwner() = default;
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
};

struct ClipboardClose {
    ~ClipboardClose() { CloseClipboard(); }
};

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

class WindowsPower final : public Power {
public:
    Status LockScreen() override;
    Status Shutdown(const std::string& action) override;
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

class WindowsNetwork final : public Network {
public:
    Result<bool> GetWiFiState() override;
    Status SetWiFi(bool enabled) override;
};

}  // namespace

std::int64_t volumePercent(float scalar) {
    // The level as a 32-bit float writes itself, to seven significant digits (0.505, not
    // 0.50499999), then rounded half up.
    double written = 0;
    auto text = fmt::format("{:.7g}", scalar);
    std::from_chars(text.data(), text.data() + text.size(), written);
    return static_cast<std::int64_t>(written * 100 + 0.5);
}

Status WindowsSound::SetVolume(std::int64_t percent) {
    float level = static_cast<float>(clampPercent(percent)) / 100.0f;
    return withEndpointVolume("set volume",
                              [level](IAudioEndpointVolume& volume) { return volume.SetMasterVolumeLevelScalar(level, nullptr); });
}

Level WindowsSound::GetVolume() {
    float level = 0;
    auto done = withEndpointVolume("get volume",
                                   [&level](IAudioEndpointVolume& volume) { return volume.GetMasterVolumeLevelScalar(&level); });
    if (!done) return {50, done};
    return {volumePercent(level), ok};
}

Status WindowsSound::SetMute(bool muted) {
    return withEndpointVolume("set mute", [muted](IAudioEndpointVolume& volume) { return volume.SetMute(muted, nullptr); });
}

Result<bool> WindowsSound::IsMuted() {
    BOOL muted = FALSE;
    auto done = withEndpointVolume("get mute", [&muted](IAudioEndpointVolume& volume) { return volume.GetMute(&muted); });
    if (!done) return std::unexpected(done.error());
    return muted != FALSE;
}

Status WindowsBrightness::SetBrightness(std::int64_t percent) {
    return powershellAction(fmt::format(
        "(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods -ErrorAction Stop).WmiSetBrightness(1, {})",
        clampPercent(percent)));
}

Level WindowsBrightness::GetBrightness() {
    auto answer =
        powershell("(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightness -ErrorAction Stop).CurrentBrightness");
    if (!answer.status) return {50, answer.status};
    auto value = parseWhole<std::int64_t>(answer.text);
    if (!value) return {50, std::unexpected(value.error())};
    return {*value, ok};
}

Status WindowsPower::Shutdown(const std::string& action) {
    auto found = powerActions().find(action);
    if (found == powerActions().end()) return fail("unknown action: {}", action);
    return found->second();
}

Status WindowsPower::LockScreen() {
    if (LockWorkStation()) return ok;
    return fail("{}", lastErrorText());
}

// An empty clipboard, or one without text, gives the empty text.
Result<std::string> WindowsClipboard::GetClipboard() {
    if (!openClipboard()) return fail("open clipboard: {}", lastErrorText());
    ClipboardClose close;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::string();
    auto* units = static_cast<const wchar_t*>(GlobalLock(data));
    if (!units) return std::string();
    // The text ends at its NUL, or at the block's end when another program left none.
    std::wstring_view text(units, wcsnlen(units, GlobalSize(data) / sizeof(wchar_t)));
    std::string utf8 = trimSpace(fromWide(text));
    GlobalUnlock(data);
    return utf8;
}

Status WindowsClipboard::SetClipboard(const std::string& text) {
    auto wide = toWide(text);
    if (!wide) return wrap("set clipboard", wide.error());
    size_t bytes = (wide->size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return fail("set clipboard: {}", lastErrorText());
    std::memcpy(GlobalLock(memory), wide->c_str(), bytes);
    GlobalUnlock(memory);
    ClipboardOwner owner;
    if (!owner.window) {
        auto error = lastErrorText();
        GlobalFree(memory);
        return fail("set clipboard: {}", error);
    }
    if (!openClipboard(owner.window)) {
        auto error = lastErrorText();
        GlobalFree(memory);
        return fail("open clipboard: {}", error);
    }
    ClipboardClose close;
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {  // on success the clipboard owns the memory
        auto error = lastErrorText();
        GlobalFree(memory);
        return fail("set clipboard: {}", error);
    }
    return ok;
}

// The texts reach the script as environment values, never as script text. Without the
// BurntToast module the toast goes through the notification API every Windows 10/11 has, shown
// under Windows PowerShell's own application id (one that has a Start-menu entry, as toasts need).
Status WindowsNotifications::ShowNotification(const std::string& title, const std::string& message) {
    return powershellAction(
        "$title = $env:QUORBIT_NOTIFICATION_TITLE\n"
        "$message = $env:QUORBIT_NOTIFICATION_MESSAGE\n"
        "if (Get-Module -ListAvailable -Name BurntToast) {\n"
        "  Import-Module BurntToast -ErrorAction SilentlyContinue\n"
        "  New-BurntToastNotification -Text $title, $message\n"
        "} else {\n"
        "  $manager = [Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = WindowsRuntime]\n"
        "  $toast = $manager::GetTemplateContent([Windows.UI.Notifications.ToastTemplateType]::ToastText02)\n"
        "  $lines = $toast.GetElementsByTagName('text')\n"
        "  $lines.Item(0).AppendChild($toast.CreateTextNode($title)) | Out-Null\n"
        "  $lines.Item(1).AppendChild($toast.CreateTextNode($message)) | Out-Null\n"
        "  $appId = '{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe'\n"
        "  $manager::CreateToastNotifier($appId).Show([Windows.UI.Notifications.ToastNotification]::new($toast))\n"
        "}",
        {{"QUORBIT_NOTIFICATION_TITLE", title}, {"QUORBIT_NOTIFICATION_MESSAGE", message}});
}

namespace {

// The wireless adapter, found by its medium (9: native 802.11), not by its name, which Windows
// localises ("WLAN") and numbers ("Wi-Fi 2").
constexpr std::string_view kWiFiAdapter =
    "$adapter = Get-NetAdapter -Physical -ErrorAction SilentlyContinue | "
    "Where-Object { $_.NdisPhysicalMedium -eq 9 } | Select-Object -First 1\n";

}  // namespace

// Enabled is on, connected or not ("Up", "Disconnected"); a PC without the adapter is off.
Result<bool> WindowsNetwork::GetWiFiState() {
    auto answer = powershell(std::string(kWiFiAdapter) + "if ($adapter) { $adapter.Status }");
    if (!answer.status) return std::unexpected(answer.status.error());
    return !answer.text.empty() && !equalsIgnoringCase(answer.text, "Disabled") &&
           !equalsIgnoringCase(answer.text, "Not Present");
}

Status WindowsNetwork::SetWiFi(bool enabled) {
    auto answer = powershell(fmt::format(
        "{}if (-not $adapter) {{ 'no adapter'; exit 1 }}\n"
        "$identity = [Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()\n"
        "if (-not $identity.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {{ 'not administrator'; exit 1 }}\n"
        "$adapter | {} -Confirm:$false -ErrorAction Stop",
        kWiFiAdapter, enabled ? "Enable-NetAdapter" : "Disable-NetAdapter"));
    if (answer.status) return ok;
    if (answer.text == "no adapter") return fail("set Wi-Fi: this PC has no Wi-Fi adapter");
    if (answer.text == "not administrator")
        return fail("set Wi-Fi: turning the Wi-Fi adapter on or off needs administrator rights; run the agent as "
                    "administrator");
    return answer.status;
}

std::unique_ptr<Sound> makeSound() { return std::make_unique<WindowsSound>(); }
std::unique_ptr<Brightness> makeBrightness() { return std::make_unique<WindowsBrightness>(); }
std::unique_ptr<Power> makePower() { return std::make_unique<WindowsPower>(); }
std::unique_ptr<Clipboard> makeClipboard() { return std::make_unique<WindowsClipboard>(); }
std::unique_ptr<Notifications> makeNotifications() { return std::make_unique<WindowsNotifications>(); }
std::unique_ptr<Network> makeNetwork() { return std::make_unique<WindowsNetwork>(); }

}  // namespace quorbit

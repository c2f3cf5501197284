#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "core/log.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/win32_text.hpp"
#include "platform/windows/powershell.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_adapter.hpp"

namespace quorbit {
namespace {

// Core Audio through a C# declaration compiled in every PowerShell run: the default render
// endpoint (data flow 0) for the multimedia role (1), its IAudioEndpointVolume activated in-process.
constexpr std::string_view kAudioDeclaration = R"ps($sig = @'
using System;
using System.Runtime.InteropServices;

[Guid("5CDF2C82-841E-4546-9722-0CF74078229A"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
interface IAudioEndpointVolume {
    int RegisterControlChangeNotify(IntPtr notify);
    int UnregisterControlChangeNotify(IntPtr notify);
    int GetChannelCount(out uint count);
    int SetMasterVolumeLevel(float levelDB, ref Guid eventContext);
    int SetMasterVolumeLevelScalar(float level, ref Guid eventContext);
    int GetMasterVolumeLevel(out float levelDB);
    int GetMasterVolumeLevelScalar(out float level);
    int SetChannelVolumeLevel(uint channel, float levelDB, ref Guid eventContext);
    int SetChannelVolumeLevelScalar(uint channel, float level, ref Guid eventContext);
    int GetChannelVolumeLevel(uint channel, out float levelDB);
    int GetChannelVolumeLevelScalar(uint channel, out float level);
    int SetMute([MarshalAs(UnmanagedType.Bool)] bool mute, ref Guid eventContext);
    int GetMute([MarshalAs(UnmanagedType.Bool)] out bool mute);
}

[Guid("A95664D2-9614-4F35-A746-DE8DB63617E6"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
interface IMMDeviceEnumerator {
    int NotImplemented();
    int GetDefaultAudioEndpoint(int dataFlow, int role, out IMMDevice device);
}

[Guid("D666063F-1587-4E43-81F1-B948E807363F"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
interface IMMDevice {
    int Activate(ref Guid iid, int classContext, IntPtr activationParams, out IAudioEndpointVolume endpoint);
}

[ComImport, Guid("BCDE0395-E52F-467C-8E3D-C4579291692E")]
class MMDeviceEnumeratorComObject { }

public class Audio {
    static IAudioEndpointVolume Endpoint() {
        var enumerator = new MMDeviceEnumeratorComObject() as IMMDeviceEnumerator;
        IMMDevice device = null;
        enumerator.GetDefaultAudioEndpoint(0, 1, out device);
        IAudioEndpointVolume endpoint = null;
        var iid = typeof(IAudioEndpointVolume).GUID;
        device.Activate(ref iid, 1, IntPtr.Zero, out endpoint);
        return endpoint;
    }
    public static void SetVol(float level) {
        var context = Guid.Empty;
        Endpoint().SetMasterVolumeLevelScalar(level, ref context);
    }
    public static float GetVol() {
        float level = 0;
        Endpoint().GetMasterVolumeLevelScalar(out level);
        return level;
    }
    public static void SetMute(bool mute) {
        var context = Guid.Empty;
        Endpoint().SetMute(mute, ref context);
    }
    public static bool GetMute() {
        bool mute = false;
        Endpoint().GetMute(out mute);
        return mute;
    }
}
'@
)ps";

std::string setVolumeScript(float level) {
    return fmt::format("{}Add-Type -TypeDefinition $sig -Language CSharp\n[Audio]::SetVol({:.6f})", kAudioDeclaration,
                       static_cast<double>(level));
}

std::string audioCallScript(std::string_view call) {
    return fmt::format("{}Add-Type -TypeDefinition $sig -Language CSharp -ErrorAction SilentlyContinue\n{}",
                       kAudioDeclaration, call);
}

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

struct PowerAction {
    std::string program;
    std::vector<std::string> args;
};

const std::map<std::string, PowerAction, std::less<>>& powerActions() {
    static const std::map<std::string, PowerAction, std::less<>> table{
        {"shutdown", {"shutdown.exe", {"/s", "/t", "0"}}},
        {"restart", {"shutdown.exe", {"/r", "/t", "0"}}},
        {"sleep", {"rundll32.exe", {"powrprof.dll,SetSuspendState", "0,1,0"}}},
    };
    return table;
}

}  // namespace

Status WindowsAdapter::SetVolume(std::int64_t percent) {
    return powershellAction(setVolumeScript(static_cast<float>(clampPercent(percent)) / 100.0f));
}

Level WindowsAdapter::GetVolume() {
    auto answer = powershell(audioCallScript("[Audio]::GetVol()"));
    if (!answer.status) return {50, answer.status};
    auto value = parseWhole<double>(answer.text);
    if (!value) return {50, std::unexpected(value.error())};
    return {static_cast<std::int64_t>(*value * 100 + 0.5), ok};
}

Status WindowsAdapter::SetMute(bool muted) {
    return powershellAction(audioCallScript(fmt::format("[Audio]::SetMute(${})", muted)));
}

Result<bool> WindowsAdapter::IsMuted() {
    auto answer = powershell(audioCallScript("[Audio]::GetMute()"));
    if (!answer.status) return std::unexpected(answer.status.error());
    return equalsIgnoringCase(answer.text, "True");
}

Status WindowsAdapter::SetBrightness(std::int64_t percent) {
    return powershellAction(fmt::format(
        "(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods -ErrorAction Stop).WmiSetBrightness(1, {})",
        clampPercent(percent)));
}

Level WindowsAdapter::GetBrightness() {
    auto answer =
        powershell("(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightness -ErrorAction Stop).CurrentBrightness");
    if (!answer.status) return {50, answer.status};
    auto value = parseWhole<std::int64_t>(answer.text);
    if (!value) return {50, std::unexpected(value.error())};
    return {*value, ok};
}

Status WindowsAdapter::Shutdown(const std::string& action) {
    auto found = powerActions().find(action);
    if (found == powerActions().end()) return fail("unknown action: {}", action);
    return runProcess({.program = found->second.program,
                       .args = found->second.args,
                       .output = ProcessSpec::Output::Discard})
        .status;
}

Status WindowsAdapter::LockScreen() {
    if (LockWorkStation()) return ok;
    return fail("{}", lastErrorText());
}

Result<std::string> WindowsAdapter::GetClipboard() {
    auto answer = powershell("Get-Clipboard -Raw");
    if (!answer.status) return std::unexpected(answer.status.error());
    return answer.text;
}

// The text travels on standard input, never on the command line.
Status WindowsAdapter::SetClipboard(const std::string& text) {
    return powershellAction("$in = [Console]::In.ReadToEnd(); Set-Clipboard -Value $in", text);
}

Status WindowsAdapter::ShowNotification(const std::string& title, const std::string& message) {
    return powershellAction(fmt::format(
        "$title = {}\n"
        "$message = {}\n"
        "if (Get-Module -ListAvailable -Name BurntToast) {{\n"
        "  Import-Module BurntToast -ErrorAction SilentlyContinue\n"
        "  New-BurntToastNotification -Text $title, $message\n"
        "}} else {{\n"
        "  Write-Output \"Notification: $title - $message\"\n"
        "}}",
        powershellLiteral(title), powershellLiteral(message)));
}

Result<bool> WindowsAdapter::GetWiFiState() {
    auto answer = powershell("(Get-NetAdapter -Name \"Wi-Fi\" -ErrorAction SilentlyContinue).Status");
    if (!answer.status) return std::unexpected(answer.status.error());
    return equalsIgnoringCase(answer.text, "Up");
}

Status WindowsAdapter::SetWiFi(bool enabled) {
    return powershellAction(
        fmt::format("{} -Name \"Wi-Fi\" -Confirm:$false", enabled ? "Enable-NetAdapter" : "Disable-NetAdapter"));
}

}  // namespace quorbit

// Sound, display, power, lock, clipboard, notifications and Wi-Fi through the desktop's own tools.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/platform.hpp"

namespace quorbit {
namespace {

std::int64_t clampPercent(std::int64_t percent) { return std::clamp<std::int64_t>(percent, 0, 100); }

// Runs a tool and gives its standard output; the tools' messages are read in the C locale.
Result<std::string> query(std::string program, std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.environment = {{"LC_ALL", "C"}};
    auto outcome = runProcess(spec);
    if (!outcome.status) return std::unexpected(outcome.status.error());
    return trimSpace(outcome.output);
}

Status action(std::string program, std::vector<std::string> args, std::optional<std::string> input = {}) {
    ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.input = std::move(input);
    spec.output = ProcessSpec::Output::Discard;
    return runProcess(spec).status;
}

// "Volume: front-left: 32768 /  50% / -18.06 dB, ..." -> 50 (the first channel).
Result<std::int64_t> parsePactlPercent(const std::string& output) {
    auto percent = output.find('%');
    if (percent == std::string::npos) return fail("unexpected pactl output: {}", output);
    auto start = percent;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(output[start - 1]))) --start;
    if (start == percent) return fail("unexpected pactl output: {}", output);
    return std::strtoll(output.c_str() + start, nullptr, 10);
}

// The first backlight device, as sysfs lists it.
Result<std::filesystem::path> backlightDevice() {
    std::error_code ec;
    std::vector<std::filesystem::path> devices;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/backlight", ec)) devices.push_back(entry.path());
    if (devices.empty()) return fail("no backlight device found");
    std::sort(devices.begin(), devices.end());
    return devices.front();
}

Result<std::int64_t> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::int64_t value = 0;
    if (!(in >> value)) return fail("read {}: cannot read a number", file.string());
    return value;
}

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

class LinuxPower final : public Power {
public:
    Status LockScreen() override;
    Status Shutdown(const std::string& actionName) override;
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

class LinuxNetwork final : public Network {
public:
    Result<bool> GetWiFiState() override;
    Status SetWiFi(bool enabled) override;
};

}  // namespace

Status LinuxSound::SetVolume(std::int64_t percent) {
    return action("pactl", {"set-sink-volume", "@DEFAULT_SINK@", fmt::format("{}%", clampPercent(percent))});
}

Level LinuxSound::GetVolume() {
    auto output = query("pactl", {"get-sink-volume", "@DEFAULT_SINK@"});
    if (!output) return {50, std::unexpected(output.error())};
    auto percent = parsePactlPercent(*output);
    if (!percent) return {50, std::unexpected(percent.error())};
    return {clampPercent(*percent), ok};
}

Status LinuxSound::SetMute(bool muted) {
    return action("pactl", {"set-sink-mute", "@DEFAULT_SINK@", muted ? "1" : "0"});
}

Result<bool> LinuxSound::IsMuted() {
    auto output = query("pactl", {"get-sink-mute", "@DEFAULT_SINK@"});
    if (!output) return std::unexpected(output.error());
    if (*output == "Mute: yes") return true;
    if (*output == "Mute: no") return false;
    return fail("unexpected pactl output: {}", *output);
}

Status LinuxBrightness::SetBrightness(std::int64_t percent) {
    auto device = backlightDevice();
    if (!device) return std::unexpected(device.error());
    auto maximum = readNumber(*device / "max_brightness");
    if (!maximum) return std::unexpected(maximum.error());
    auto file = (*device / "brightness").string();
    auto value = std::to_string(
        std::llround(static_cast<double>(clampPercent(percent)) * static_cast<double>(*maximum) / 100.0));
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return systemError("open", file);
    bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    int writeError = errno;
    ::close(fd);
    if (!written) return systemError("write", file, writeError);
    return ok;
}

Level LinuxBrightness::GetBrightness() {
    auto device = backlightDevice();
    if (!device) return {50, std::unexpected(device.error())};
    auto maximum = readNumber(*device / "max_brightness");
    auto current = readNumber(*device / "brightness");
    if (!maximum || !current || *maximum <= 0) return {50, fail("cannot read brightness of {}", device->string())};
    return {clampPercent(std::llround(static_cast<double>(*current) * 100.0 / static_cast<double>(*maximum))), ok};
}

Status LinuxPower::Shutdown(const std::string& actionName) {
    static const std::map<std::string, std::string, std::less<>> verbs = {
        {"shutdown", "poweroff"}, {"restart", "reboot"}, {"sleep", "suspend"}};
    auto verb = verbs.find(actionName);
    if (verb == verbs.end()) return fail("unknown action: {}", actionName);
    return action("systemctl", {verb->second});
}

Status LinuxPower::LockScreen() { return action("loginctl", {"lock-session"}); }

Result<std::string> LinuxClipboard::GetClipboard() {
    if (!std::getenv("DISPLAY")) return fail("no X display: DISPLAY is not set");
    ProcessSpec spec;
    spec.program = "xclip";
    spec.args = {"-selection", "clipboard", "-o"};
    auto outcome = runProcess(spec);
    if (outcome.status) return trimSpace(outcome.output);
    // xclip exits with 1 when the clipboard holds no text; only a tool that did not run is an error.
    if (outcome.status.error().message.starts_with("exit status")) return std::string();
    return std::unexpected(outcome.status.error());
}

Status LinuxClipboard::SetClipboard(const std::string& text) {
    // xclip stays behind to serve the selection, so its output goes nowhere we wait on.
    return action("xclip", {"-selection", "clipboard", "-i"}, text);
}

Status LinuxNotifications::ShowNotification(const std::string& title, const std::string& message) {
    return action("notify-send", {"--", title, message});
}

Result<bool> LinuxNetwork::GetWiFiState() {
    auto output = query("nmcli", {"radio", "wifi"});
    if (!output) return std::unexpected(output.error());
    return *output == "enabled";
}

Status LinuxNetwork::SetWiFi(bool enabled) { return action("nmcli", {"radio", "wifi", enabled ? "on" : "off"}); }

std::unique_ptr<Sound> makeSound() { return std::make_unique<LinuxSound>(); }
std::unique_ptr<Brightness> makeBrightness() { return std::make_unique<LinuxBrightness>(); }
std::unique_ptr<Power> makePower() { return std::make_unique<LinuxPower>(); }
std::unique_ptr<Clipboard> makeClipboard() { return std::make_unique<LinuxClipboard>(); }
std::unique_ptr<Notifications> makeNotifications() { return std::make_unique<LinuxNotifications>(); }
std::unique_ptr<Network> makeNetwork() { return std::make_unique<LinuxNetwork>(); }

}  // namespace quorbit

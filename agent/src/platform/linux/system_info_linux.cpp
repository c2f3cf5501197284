// Facts about the machine from uname, /proc and /sys; every key has a fallback or is left out.
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/linux/system_info.hpp"

namespace quorbit {
namespace {

std::string readTrimmed(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return trimSpace(text);
}

// The local address of the route to the internet; a UDP "connect" sends nothing.
std::string outgoingAddress() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "127.0.0.1";
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    ::inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = "127.0.0.1";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    ::close(fd);
    return text;
}

std::string cpuName(const std::string& architecture) {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("model name")) continue;
        auto colon = line.find(':');
        if (colon != std::string::npos) return trimSpace(line.substr(colon + 1));
    }
    return architecture;
}

// MemTotal and MemAvailable in kibibytes.
std::map<std::string, std::int64_t> memoryFigures() {
    std::map<std::string, std::int64_t> figures;
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::int64_t kilobytes = 0;
    while (in >> key >> kilobytes) {
        if (key == "MemTotal:" || key == "MemAvailable:") figures[key] = kilobytes;
        in.ignore(1 << 10, '\n');
    }
    return figures;
}

// The charge of the one battery as a number; "N/A" without a battery, or with several.
Json batteryPercent() {
    std::error_code ec;
    std::vector<std::string> charges;
    for (const auto& supply : std::filesystem::directory_iterator("/sys/class/power_supply", ec))
        if (readTrimmed(supply.path() / "type") == "Battery") charges.push_back(readTrimmed(supply.path() / "capacity"));
    if (charges.size() != 1 || charges.front().empty()) return "N/A";
    char* end = nullptr;
    long long value = std::strtoll(charges.front().c_str(), &end, 10);
    return *end == '\0' ? Json(value) : Json("N/A");
}

}  // namespace

JsonMap systemInfo() {
    JsonMap info;
    utsname system{};
    char host[256] = {};
    std::string architecture = "amd64";
    if (::uname(&system) == 0) {
        architecture = system.machine;
        if (::gethostname(host, sizeof host - 1) == 0) {
            info["hostname"] = std::string(host);
            info["os_name"] = fmt::format("Linux {}", system.release);
            info["os_version"] = std::string(system.release);
        }
    }
    std::string model = readTrimmed("/sys/class/dmi/id/product_name");
    info["model"] = model.empty() ? "PC" : model;
    info["ip"] = outgoingAddress();
    info["cpu"] = cpuName(architecture);
    auto memory = memoryFigures();
    if (memory.size() == 2) {
        info["memory_total"] = fmt::format("{} GB", memory["MemTotal:"] >> 20);
        info["memory_available"] = fmt::format("{} GB", memory["MemAvailable:"] >> 20);
    }
    info["battery_percent"] = batteryPercent();
    return info;
}

}  // namespace quorbit

#include <algorithm>
#include <charconv>
#include <csignal>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/signal_set.hpp>

#include <dirent.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/process.hpp"
#include "platform/linux/tcp_sockets.hpp"
#include "platform/host.hpp"

namespace quorbit {
namespace {

// A descriptor's link names a socket as "socket:[inode]".
std::optional<ino_t> socketInode(std::string_view link) {
    constexpr std::string_view kPrefix = "socket:[";
    if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
    ino_t inode = 0;
    const char* end = link.data() + link.size() - 1;
    auto parsed = std::from_chars(link.data() + kPrefix.size(), end, inode);
    if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return inode;
}

std::vector<pid_t> processesHoldingSockets(const std::vector<ino_t>& inodes) {
    std::vector<pid_t> pids;
    if (inodes.empty()) return pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == ::getpid()) continue;
        std::string fdDir = fmt::format("/proc/{}/fd", pid);
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        bool holds = false;
        while (dirent* fd = ::readdir(fds)) {
            char target[128];
            auto length = ::readlink((fdDir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            auto inode = socketInode(std::string_view(target, static_cast<size_t>(length)));
            if (inode && std::find(inodes.begin(), inodes.end(), *inode) != inodes.end()) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

}  // namespace

void killStaleListener(int port) {
    std::string killed;
    for (pid_t pid : processesHoldingSockets(listeningSocketInodes(static_cast<unsigned short>(port)))) {
        if (::kill(pid, SIGKILL) == 0) {
            if (!killed.empty()) killed += ", ";
            killed += fmt::format("killed PID {}", pid);
        }
    }
    if (!killed.empty()) logf("[STARTUP] Killed stale process on port {}: {}", port, killed);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void prepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

struct StopRequests::Watch {
    explicit Watch(boost::asio::io_context& io) : signals(io, SIGINT, SIGTERM) {}
    boost::asio::signal_set signals;
};

// The set stays installed after the first signal, so later ones are caught and left unanswered.
StopRequests::StopRequests(boost::asio::io_context& io, std::function<void(std::string)> stop)
    : watch_(std::make_unique<Watch>(io)) {
    watch_->signals.async_wait([stop = std::move(stop)](boost::system::error_code ec, int signal) {
        if (!ec) stop(signal == SIGINT ? "SIGINT" : "SIGTERM");
    });
}

StopRequests::~StopRequests() = default;

// Linux has no firewall rule of ours to look for.
void startPermissionsCheck() {}

// No message box here; a desktop notification where notify-send exists, silently nothing otherwise.
void showPairingNotices(const std::string& code, const std::string&, const std::string&) {
    if (!findExecutable("notify-send")) return;
    (void)runProcess({.program = "notify-send",
                      .args = {"Quorbit Agent", fmt::format("Running. Pairing code: {}", code)},
                      .output = ProcessSpec::Output::Discard});
}

}  // namespace quorbit

// Processes from /proc, windowed applications from the window manager's client list, the
// application list and launches from XDG desktop entries or programs on PATH, and one-shot
// command lines.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/linux/x11_display.hpp"  // first: the X headers must precede ours

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/linux/system_info.hpp"
#include "platform/platform.hpp"
#include "platform/task_list.hpp"

namespace quorbit {
namespace {

constexpr std::chrono::milliseconds kKillWait{2000};  // a killed process ends within milliseconds

std::string readFirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The executable's file name, or the kernel's short name when the executable cannot be read
// (processes of other users); empty for a process that has gone.
std::string processName(std::int64_t pid) {
    std::string base = "/proc/" + std::to_string(pid);
    char target[4096];
    auto length = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string_view path(target, static_cast<size_t>(length));
        if (path.ends_with(" (deleted)")) path.remove_suffix(10);
        return std::string(path.substr(path.rfind('/') + 1));
    }
    return readFirstLine(base + "/comm");
}

std::int64_t memoryTotalBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::int64_t kilobytes = 0;
    while (in >> key >> kilobytes) {
        if (key == "MemTotal:") return kilobytes * 1024;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

float memoryShare(std::int64_t pid, std::int64_t totalBytes) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    std::int64_t sizePages = 0, residentPages = 0;
    if (totalBytes <= 0 || !(in >> sizePages >> residentPages)) return 0;
    return static_cast<float>(100.0 * static_cast<double>(residentPages) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
                              static_cast<double>(totalBytes));
}

// Reads one property of a window as a list of 32-bit items (long on the client side).
std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type) {
    Atom actualType;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False, type,
                           &actualType, &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

std::string utf8Property(Display* display, Window window, const char* name) {
    Atom actualType;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                           XInternAtom(display, "UTF8_STRING", False), &actualType, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

class LinuxProcesses final : public Processes {
public:
    Result<std::vector<TaskInfo>> GetTaskList() override;
    Status KillProcess(std::int64_t pid) override;
    std::string RunTerminalCommand(const std::string& commandLine) override;
    JsonMap GetSystemInfo() override { return systemInfo(); }
};

class LinuxApps final : public Apps {
public:
    Result<std::vector<RunningAppInfo>> GetRunningApps() override;
    Result<std::vector<AppInfo>> ListApps() override;
    Status LaunchApp(const std::string& name) override;
};

}  // namespace

Result<std::vector<TaskInfo>> LinuxProcesses::GetTaskList() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return systemError("open", "/proc");
    std::int64_t total = memoryTotalBytes();
    std::vector<ProcessSample> samples;
    while (auto* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        samples.push_back({processName(pid), pid, memoryShare(pid, total)});
    }
    ::closedir(proc);
    return aggregateTaskList(samples);
}

Status LinuxProcesses::KillProcess(std::int64_t pid) {
    // 0 and negative ids address whole process groups, the agent's own among them.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return fail("invalid process id {}", pid);
    std::string id = std::to_string(pid);
    // The descriptor names this process only, even if its id is reused, and tells when it ends.
    // Called directly: the C library's declarations of the pidfd calls lack C linkage in C++.
    int process = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (process < 0 && errno == ENOSYS) {  // kernels before 5.3: the signal's acceptance is all we learn
        if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return systemError("kill", id);
        return ok;
    }
    if (process < 0) return systemError("kill", id);
    if (::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0) != 0) {
        int error = errno;
        ::close(process);
        return systemError("kill", id, error);
    }
    // The kernel accepts SIGKILL for processes that it never lets it reach (an init process,
    // kernel threads): only the end of the process shows that the signal was delivered.
    pollfd ended{process, POLLIN, 0};
    int ready;
    do ready = ::poll(&ended, 1, static_cast<int>(kKillWait.count()));
    while (ready < 0 && errno == EINTR);
    ::close(process);
    if (ready <= 0) return fail("kill {}: the process did not end within {}", id, formatDuration(kKillWait));
    return ok;
}

Result<std::vector<RunningAppInfo>> LinuxApps::GetRunningApps() {
    std::vector<RunningAppInfo> apps;
    bool opened = withDisplay([&](Display* display) {
        std::set<std::int64_t> seen;
        for (Window window : cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
            auto pids = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
            if (pids.empty() || utf8Property(display, window, "_NET_WM_NAME").empty()) continue;
            auto pid = static_cast<std::int64_t>(pids.front());
            if (!seen.insert(pid).second) continue;
            if (auto name = processName(pid); !name.empty()) apps.push_back({name, pid});
        }
    });
    if (!opened) return fail("cannot open X display {}", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY is not set)");
    std::stable_sort(apps.begin(), apps.end(), [](const RunningAppInfo& a, const RunningAppInfo& b) {
        return toLowerAscii(a.name) < toLowerAscii(b.name);
    });
    return apps;
}

std::string LinuxProcesses::RunTerminalCommand(const std::string& commandLine) {
    // Running the phone's command line is this operation's whole purpose.
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", commandLine};
    spec.output = ProcessSpec::Output::StdoutAndStderr;
    spec.timeLimit = kCommandLineTimeLimit;
    spec.outputLimit = kCommandLineOutputLimit;
    auto outcome = runProcess(spec);
    if (!outcome.status) return outcome.output + "\n" + outcome.status.error().message;
    return outcome.output;
}

Result<std::vector<AppInfo>> LinuxApps::ListApps() {
    std::vector<AppInfo> apps;
    for (auto& entry : desktopEntries()) apps.push_back({std::move(entry.name)});
    // Sorted without regard to case; names that differ only in case count once.
    auto key = [](const AppInfo& app) { return toLowerAscii(app.name); };
    std::stable_sort(apps.begin(), apps.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    apps.erase(std::unique(apps.begin(), apps.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
               apps.end());
    return apps;
}

Status LinuxApps::LaunchApp(const std::string& name) {
    ProcessSpec spec;
    spec.program = name;
    auto entries = desktopEntries();
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const DesktopEntry& e) { return wildcardMatch(name, e.name); });
    if (entry != entries.end()) {
        auto args = execArguments(*entry);
        if (args.empty()) return fail("desktop entry {} has no Exec line", entry->file.string());
        spec.program = args.front();
        spec.args.assign(args.begin() + 1, args.end());
    }
    auto started = startDetached(spec);
    if (!started) return std::unexpected(started.error());
    return ok;
}

std::unique_ptr<Processes> makeProcesses() { return std::make_unique<LinuxProcesses>(); }
std::unique_ptr<Apps> makeApps() { return std::make_unique<LinuxApps>(); }

}  // namespace quorbit

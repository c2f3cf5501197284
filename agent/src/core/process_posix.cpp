#include "core/process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorbit {
namespace {

struct Pipe {
    int read = -1, write = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Pipe() {
        closeFd(read);
        closeFd(write);
    }
};

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string describeWaitStatus(int status) {
    if (WIFSIGNALED(status)) {
        std::string name = ::strsignal(WTERMSIG(status));
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "signal: " + name;
    }
    return fmt::format("exit status {}", WEXITSTATUS(status));
}

// The agent's environment with ProcessSpec::environment's entries added or replaced.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!overrides.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::unexpected<Error> notFound(const std::string& program) {
    if (program.find('/') != std::string::npos) return fail("fork/exec {}: no such file or directory", program);
    return fail("exec: \"{}\": executable file not found in $PATH", program);
}

// Spawns with the given file actions and attributes; SIGPIPE is reset to its default.
Result<pid_t> spawn(const std::string& executable, const ProcessSpec& spec,
                    posix_spawn_file_actions_t& actions, short extraFlags) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | extraFlags));

    std::vector<std::string> argTexts{spec.program};
    argTexts.insert(argTexts.end(), spec.args.begin(), spec.args.end());
    auto argv = pointersTo(argTexts);
    auto envTexts = childEnvironment(spec.environment);
    auto envp = pointersTo(envTexts);

    pid_t pid = -1;
    int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) return fail("fork/exec {}: {}", executable, std::strerror(spawnError));
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return got == pid ? std::optional(status) : std::nullopt;
}

struct Ending {
    std::optional<int> waitStatus;  // set once the child has been reaped
    std::optional<std::string> stopped;
};

// Collects the output (`output` is -1 when there is none) until the child has ended and what it
// wrote is read, or until its time or output limit is reached; then the child's process group is killed.
// Descendants that outlive the child are not waited for, even when they hold the output open.
Ending watchChild(pid_t pid, int output, const ProcessSpec& spec, std::string& collected) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (spec.timeLimit.count() > 0) deadline = Clock::now() + spec.timeLimit;
    // Kernels before 5.3 have no descriptor for a process: its end is then looked for every 100 ms.
    // Through syscall: glibc 2.36 declares pidfd_open without C linkage.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (output >= 0) ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
    bool outputOpen = output >= 0;
    Ending ending;
    auto overLimit = [&] { return spec.outputLimit > 0 && collected.size() > spec.outputLimit; };
    // Reads what is there; false at the end of the output.
    auto readAvailable = [&] {
        char buffer[16384];
        while (!overLimit()) {
            auto got = ::read(output, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return true;
            if (got <= 0) return false;
            collected.append(buffer, static_cast<size_t>(got));
        }
        return true;
    };

    while (!ending.waitStatus && !overLimit()) {
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                ending.stopped = timeLimitText(spec.timeLimit);
                break;
            }
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        if (pidfd < 0) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        pollfd fds[2] = {{outputOpen ? output : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) outputOpen = readAvailable();
        if (pidfd < 0 || fds[1].revents != 0) ending.waitStatus = reapIfEnded(pid);
    }
    // Whatever the child wrote before it ended is in the pipe by now.
    if (!ending.stopped && outputOpen) readAvailable();
    if (overLimit()) {
        collected.resize(spec.outputLimit);
        ending.stopped = outputLimitText(spec.outputLimit);
    }
    if (ending.stopped && !ending.waitStatus) ::kill(-pid, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    if (!ending.waitStatus) ending.waitStatus = waitFor(pid);
    return ending;
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? std::optional(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        if (dir.empty()) dir = ".";
        std::string candidate = std::string(dir) + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

ProcessOutcome runProcess(const ProcessSpec& spec) {
    auto executable = findExecutable(spec.program);
    if (!executable) return {{}, notFound(spec.program)};

    Pipe outputPipe, inputPipe;
    bool collect = spec.output != ProcessSpec::Output::Discard;
    if ((collect && !outputPipe.open()) || (spec.input && !inputPipe.open()))
        return {{}, fail("pipe: {}", std::strerror(errno))};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (spec.input) posix_spawn_file_actions_adddup2(&actions, inputPipe.read, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (collect) posix_spawn_file_actions_adddup2(&actions, outputPipe.write, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (spec.output == ProcessSpec::Output::StdoutAndStderr)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Sockets and files of the agent never leak into tools it runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // A process group of its own, so that a bound stops everything the program started.
    auto pid = spawn(*executable, spec, actions, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return {{}, std::unexpected(pid.error())};

    Pipe::closeFd(outputPipe.write);
    Pipe::closeFd(inputPipe.read);

    std::thread feeder;
    if (spec.input) {
        int fd = inputPipe.write;
        inputPipe.write = -1;
        feeder = std::thread([fd, input = std::string_view(*spec.input)]() mutable {
            while (!input.empty()) {
                auto written = ::write(fd, input.data(), input.size());
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                input.remove_prefix(static_cast<size_t>(written));
            }
            ::close(fd);
        });
    }

    ProcessOutcome outcome;
    // Until it is reaped the group's id is not reused, so the stop cannot reach a stranger.
    std::optional<RunningProcess> running;
    running.emplace([group = *pid] { ::kill(-group, SIGKILL); });
    auto ending = watchChild(*pid, outputPipe.read, spec, outcome.output);
    running.reset();
    // The child has ended or was killed: its input pipe is closed and the feeder returns.
    if (feeder.joinable()) feeder.join();

    int status = *ending.waitStatus;
    if (ending.stopped) outcome.status = std::unexpected(Error{*ending.stopped});
    else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        outcome.status = std::unexpected(Error{describeWaitStatus(status)});
    return outcome;
}

Result<std::int64_t> startDetached(const ProcessSpec& spec, const std::string& logFile,
                                   std::function<void()> onExit) {
    auto executable = findExecutable(spec.program);
    if (!executable) return notFound(spec.program);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int log = logFile.empty() ? -1 : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) posix_spawn_file_actions_adddup2(&actions, log, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A session of its own: the program outlives the agent and its terminal.
    auto pid = spawn(*executable, spec, actions, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_destroy(&actions);
    if (log >= 0) ::close(log);
    if (!pid) return std::unexpected(pid.error());

    std::thread([pid = *pid, onExit = std::move(onExit)] {
        waitFor(pid);
        if (onExit) onExit();
    }).detach();
    return std::int64_t{*pid};
}

}  // namespace quorbit

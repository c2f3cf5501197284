#include "core/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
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

}  // namespace

std::optional<std::string> findExecutable(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? std::optional(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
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

    auto pid = spawn(*executable, spec, actions, 0);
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
    if (collect) {
        char buffer[16384];
        while (true) {
            auto got = ::read(outputPipe.read, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            outcome.output.append(buffer, static_cast<size_t>(got));
        }
    }
    if (feeder.joinable()) feeder.join();

    int status = waitFor(*pid);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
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

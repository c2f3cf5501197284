// Shells under a POSIX pseudo-terminal (forkpty).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/delayed_work.hpp"
#include "core/text.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/pty_backend.hpp"

extern char** environ;

namespace quorbit {
namespace {

std::string errnoText(int error) { return toLowerAscii(std::strerror(error)); }

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The master side of the terminal, non-blocking: Read and Write wait in poll, beside the wake pipe
// that Close fills. The descriptors are released by the destructor, when nobody can be inside
// Read or Write any more.
class PosixPty : public ptyIO {
public:
    PosixPty(int master, int wakeRead, int wakeWrite) : master_(master), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}
    ~PosixPty() override {
        closeQuietly(master_);
        closeQuietly(wakeRead_);
        closeQuietly(wakeWrite_);
    }

    Status Close() override {
        if (closed_.exchange(true)) return ok;
        char byte = 0;
        while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
        }
        return ok;
    }

    Result<size_t> Read(std::span<char> buffer) override {
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return fail("poll: {}", errnoText(errno));
            }
            if (fds[1].revents != 0) return 0;
            if (fds[0].revents == 0) continue;
            auto count = ::read(master_, buffer.data(), buffer.size());
            if (count > 0) return static_cast<size_t>(count);
            // Linux reports the shell's end (every slave descriptor closed) as EIO.
            if (count == 0 || errno == EIO) return 0;
            if (errno == EINTR || errno == EAGAIN) continue;
            return systemError("read", "/dev/ptmx");
        }
    }

    Status Resize(std::uint16_t cols, std::uint16_t rows) override {
        winsize size{};
        size.ws_col = cols;
        size.ws_row = rows;
        if (::ioctl(master_, TIOCSWINSZ, &size) != 0) return fail("resize: {}", errnoText(errno));
        return ok;
    }

    Result<size_t> Write(std::string_view bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            auto count = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (count >= 0) {
                done += static_cast<size_t>(count);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return systemError("write", "/dev/ptmx");
            // The terminal's input buffer is full until the shell reads.
            pollfd fds[2] = {{master_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail("poll: {}", errnoText(errno));
            if (fds[1].revents != 0) return fail("write: pseudo-terminal closed");
        }
        return done;
    }

private:
    int master_;
    int wakeRead_;
    int wakeWrite_;
    std::atomic<bool> closed_{false};
};

bool isExecutableFile(const char* path) { return path && *path && ::access(path, X_OK) == 0; }

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// The agent's environment with TERM replaced, made before the fork: the child may only make
// async-signal-safe calls.
std::vector<std::string> shellEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "TERM=", 5) != 0) entries.emplace_back(*entry);
    }
    entries.emplace_back("TERM=xterm-256color");
    return entries;
}

// Runs in the forked child: a clean slate of signals and descriptors, then the shell. On failure
// the errno goes back to the parent through `errorPipe`.
[[noreturn]] void execShell(const char* shell, const std::string& home, char* const* envp, int errorPipe) {
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The agent's sockets and other sessions' terminals must not live on in the shell.
    if (errorPipe != 3) {
        ::dup2(errorPipe, 3);
        errorPipe = 3;
    }
    ::fcntl(errorPipe, F_SETFD, FD_CLOEXEC);
    ::close_range(4, ~0U, 0);
    if (!home.empty()) (void)::chdir(home.c_str());
    char* const argv[] = {const_cast<char*>(shell), nullptr};
    ::execve(shell, argv, envp);
    int error = errno;
    (void)::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

// The session id (the sixth field of /proc/PID/stat), or -1 for a process that has gone or died
// and waits to be reaped.
pid_t sessionOf(const std::filesystem::path& processDir) {
    std::ifstream in(processDir / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto nameEnd = stat.rfind(") ");  // the name in brackets may hold anything
    if (nameEnd == std::string::npos) return -1;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = -1;
    fields >> state >> parent >> group >> session;
    return fields && state != "Z" ? session : -1;
}

// SIGKILL to every process of the session led by `leader`. What a member forks before its signal
// lands is found by the next pass; killed processes fork no more, so a few passes suffice.
void killSession(pid_t leader) {
    ::kill(leader, SIGKILL);
    for (int pass = 0; pass < 3; ++pass) {
        bool found = false;
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            const auto name = it->path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (sessionOf(it->path()) != leader) continue;
            ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
            found = true;
        }
        if (!found) return;
    }
}

// A killed shell ends within moments; until it has, a timer looks again. One that never ends (stuck
// in the kernel) is given up after a few seconds and stays a zombie until the agent ends.
constexpr auto kReapInterval = std::chrono::milliseconds(20);
constexpr int kReapAttempts = 250;

void reapWhenEnded(pid_t pid, int attempt) {
    pid_t done;
    while ((done = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0 && attempt + 1 < kReapAttempts)
        DelayedWork::after(kReapInterval, [pid, attempt] { reapWhenEnded(pid, attempt + 1); });
}

}  // namespace

std::string defaultShell() {
    if (const char* shell = std::getenv("SHELL"); isExecutableFile(shell)) return shell;
    if (isExecutableFile("/bin/bash")) return "/bin/bash";
    return "/bin/sh";
}

Result<StartedPty> platformStartPTY(const std::string& shell, std::uint16_t cols, std::uint16_t rows) {
    std::string home = homeDirectory();
    auto environment = shellEnvironment();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return fail("pipe: {}", errnoText(errno));
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        int error = errno;
        closeQuietly(wake[0]);
        closeQuietly(wake[1]);
        return fail("pipe: {}", errnoText(error));
    }

    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) execShell(shell.c_str(), home, envp.data(), errorPipe[1]);
    int forkError = errno;
    closeQuietly(errorPipe[1]);
    if (pid < 0) {
        closeQuietly(errorPipe[0]);
        closeQuietly(wake[0]);
        closeQuietly(wake[1]);
        return fail("forkpty: {}", errnoText(forkError));
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // The error pipe closes on a successful exec; otherwise it carries the exec's errno.
    int execError = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    closeQuietly(errorPipe[0]);
    if (got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        closeQuietly(master);
        closeQuietly(wake[0]);
        closeQuietly(wake[1]);
        return systemError("exec", shell, execError);
    }
    return StartedPty{std::make_unique<PosixPty>(master, wake[0], wake[1]), PtyProcess{pid}};
}

void terminateProcess(PtyProcess process) {
    if (!process || *process <= 0) return;
    auto pid = static_cast<pid_t>(*process);
    // The shell leads a session of its own; with job control every job it started is a process
    // group of that session, and a background job would outlive the shell.
    killSession(pid);
    reapWhenEnded(pid, 0);
}

}  // namespace quorbit

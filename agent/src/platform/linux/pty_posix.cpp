// Shells under a POSIX pseudo-terminal (forkpty).
#include <array>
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

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/delayed_work.hpp"
#include "core/event_loop.hpp"
#include "core/text.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/pty_backend.hpp"

extern char** environ;

namespace quorbit {
namespace {

namespace net = boost::asio;

// A shell echoes a key some 70 us after it was written here (three wake-ups away); the loop waits
// awake for that long, and gives up on programs that do not echo soon after.
constexpr std::chrono::microseconds kEchoWait{150};

std::string errnoText(int error) { return toLowerAscii(std::strerror(error)); }

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// The master side of the terminal on the agent's event loop, which runs on one thread: every
// handler and every call from the loop's own thread runs there, one at a time. The state lives in
// a Pump that pending handlers share, so that the terminal may go while a read is under way.
class PosixPty : public ptyIO {
public:
    explicit PosixPty(int master) : pump_(std::make_shared<Pump>(master)) {}
    ~PosixPty() override { (void)Close(); }

    void StartOutput(Output output, std::function<void()> ended) override {
        net::dispatch(eventLoop(), [pump = pump_, output = std::move(output), ended = std::move(ended)]() mutable {
            pump->start(std::move(output), std::move(ended));
        });
    }
    void ResumeOutput() override {
        net::post(eventLoop(), [pump = pump_] { pump->resume(); });
    }
    // Small input from a command on the loop's thread is written before this returns.
    void Write(std::string bytes) override {
        pump_->inputWaiting += bytes.size();
        net::dispatch(eventLoop(), [pump = pump_, bytes = std::move(bytes)]() mutable { pump->write(std::move(bytes)); });
    }
    size_t InputWaiting() const override { return pump_->inputWaiting; }

    Status Resize(std::uint16_t cols, std::uint16_t rows) override {
        winsize size{};
        size.ws_col = cols;
        size.ws_row = rows;
        if (::ioctl(pump_->master, TIOCSWINSZ, &size) != 0) return fail("resize: {}", errnoText(errno));
        return ok;
    }

    Status Close() override {
        if (closed_.exchange(true)) return ok;
        net::dispatch(eventLoop(), [pump = pump_] { pump->close(); });
        return ok;
    }

private:
    struct Pump : std::enable_shared_from_this<Pump> {
        explicit Pump(int fd) : descriptor(eventLoop(), fd), master(fd) {}

        void start(Output take, std::function<void()> end) {
            if (done) return;
            output = std::move(take);
            ended = std::move(end);
            read();
        }

        void read() {
            reading = true;
            descriptor.async_read_some(net::buffer(buffer), [self = shared_from_this()](boost::system::error_code ec, size_t count) {
                self->reading = false;
                self->onRead(ec, count);
            });
        }

        // Linux reports the shell's end (every slave descriptor closed) as EIO.
        void onRead(boost::system::error_code ec, size_t count) {
            if (closed || ec || count == 0) return finish();
            answerArrived();
            if (output(std::string_view(buffer.data(), count))) return read();
            paused = true;
        }

        void resume() {
            if (!paused || closed) return;
            paused = false;
            read();
        }

        void finish() {
            if (done) return;
            done = true;
            auto end = std::move(ended);
            output = nullptr;
            ended = nullptr;
            if (end) end();
        }

        void write(std::string bytes) {
            if (closed) {
                inputWaiting -= bytes.size();
                return;
            }
            input.append(bytes);
            flush();
        }

        // Writes until the terminal's input buffer is full, then waits on the loop for room.
        void flush() {
            while (sent < input.size()) {
                auto count = ::write(master, input.data() + sent, input.size() - sent);
                if (count > 0) {
                    sent += static_cast<size_t>(count);
                    inputWaiting -= static_cast<size_t>(count);
                    continue;
                }
                if (count < 0 && errno == EINTR) continue;
                if (count < 0 && errno == EAGAIN) {
                    if (!waitingForRoom) {
                        waitingForRoom = true;
                        descriptor.async_wait(net::posix::stream_descriptor::wait_write,
                                              [self = shared_from_this()](boost::system::error_code ec) {
                                                  self->waitingForRoom = false;
                                                  if (!ec && !self->closed) self->flush();
                                              });
                    }
                    return;
                }
                dropInput();
                return;
            }
            input.clear();
            sent = 0;
            expectAnswerWithin(kEchoWait);
        }

        void dropInput() {
            inputWaiting -= input.size() - sent;
            input.clear();
            sent = 0;
        }

        void close() {
            closed = true;
            dropInput();
            boost::system::error_code ec;
            descriptor.cancel(ec);
            if (!reading) finish();
        }

        net::posix::stream_descriptor descriptor;
        const int master;
        std::atomic<size_t> inputWaiting{0};
        // The loop's only.
        std::array<char, 16384> buffer;
        Output output;
        std::function<void()> ended;
        bool reading = false, paused = false, closed = false, done = false, waitingForRoom = false;
        std::string input;  // input[sent..] waits for the terminal
        size_t sent = 0;
    };

    std::shared_ptr<Pump> pump_;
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

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return fail("pipe: {}", errnoText(errno));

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
        return systemError("exec", shell, execError);
    }
    return StartedPty{std::make_unique<PosixPty>(master), PtyProcess{pid}};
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

// Shells under a pseudo-console: start, type, read, close. Run under a terminal (see CMakeLists).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"
#include "platform/pty_backend.hpp"
#include "terminal/pty_manager.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

namespace {

// What a console printed, collected from its output as it comes.
struct Printed {
    std::mutex mu;
    std::condition_variable changed;
    std::string text;
    bool ended = false;

    static std::shared_ptr<Printed> from(ptyIO& pty) {
        auto printed = std::make_shared<Printed>();
        pty.StartOutput(
            [printed](std::string_view piece) {
                std::lock_guard lock(printed->mu);
                printed->text += piece;
                printed->changed.notify_all();
                return true;
            },
            [printed] {
                std::lock_guard lock(printed->mu);
                printed->ended = true;
                printed->changed.notify_all();
            });
        return printed;
    }
    // Waits until `wanted` shows up (escape sequences and all), the output ends or the time runs
    // out; returns what was printed.
    std::string until(const std::string& wanted, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mu);
        changed.wait_for(lock, limit, [&] { return ended || text.find(wanted) != std::string::npos; });
        return text;
    }
    bool waitForEnd(std::chrono::seconds limit) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, limit, [&] { return ended; });
    }
};

// What a session sends, as a phone would see it; `stall` keeps the reader inside its first send of
// output until `resume`, as a phone that stopped reading does.
struct Recorder {
    std::mutex mu;
    std::condition_variable changed;
    std::string output;
    bool closed = false;
    bool stall = false;
    bool stalled = false;
    bool resumed = false;

    SendFunc sendFunc(std::shared_ptr<Recorder> self) {
        return [self](const JsonMap& reply) {
            std::unique_lock lock(self->mu);
            const auto& type = reply.at("type").as<std::string>();
            if (type == "pty_closed") self->closed = true;
            if (type == "pty_output") {
                self->output += reply.at("data").as<std::string>();
                if (self->stall && !self->stalled) {
                    self->stalled = true;
                    self->changed.notify_all();
                    self->changed.wait(lock, [&] { return self->resumed; });
                }
            }
            self->changed.notify_all();
        };
    }
    template <class Predicate>
    bool waitFor(Predicate done, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, limit, [&] { return done(*this); });
    }
    bool saw(const std::string& text) {
        std::lock_guard lock(mu);
        return output.find(text) != std::string::npos;
    }
    void resume() {
        std::lock_guard lock(mu);
        resumed = true;
        changed.notify_all();
    }
};

// Sessions run cmd.exe: Wine's own powershell.exe is a stub.
class WindowsConPTYSessions : public ::testing::Test {
protected:
    TempDir noShells_;
    ScopedEnvironment shell_{{"PATH", noShells_.str()}, {"COMSPEC", "cmd.exe"}};
    PTYManager manager_;
};

}  // namespace

// Before Windows 11 24H2 a pseudo-console ends only once its last output has been read: closing
// must neither wait for that under a lock nor stop reading.
TEST_F(WindowsConPTYSessions, SessionWithUnreadOutputClosesAtOnce) {
    auto session = manager_.CreateSessionWithMeta("loud", "", false);
    ASSERT_TRUE(session) << session.error().message;
    auto recorder = std::make_shared<Recorder>();
    recorder->stall = true;
    manager_.StartStreaming("loud", recorder->sendFunc(recorder));
    ASSERT_TRUE((*session)->Write("for /L %i in (1,1,100000) do @echo line %i of output that nobody reads\r\n"));
    ASSERT_TRUE(recorder->waitFor([](Recorder& r) { return r.stalled; }));
    std::this_thread::sleep_for(1s);  // the console fills the pipe meanwhile

    auto closing = std::async(std::launch::async, [&] { manager_.CloseSession("loud"); });
    EXPECT_EQ(closing.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(manager_.ListSessions().empty());
    auto next = manager_.CreateSessionWithMeta("next", "", false);
    EXPECT_TRUE(next) << next.error().message;
    manager_.CloseSession("next");

    // Once the phone reads again, the output is read to its end and the close is reported.
    recorder->resume();
    EXPECT_TRUE(recorder->waitFor([](Recorder& r) { return r.closed; }))
        << recorder->output.size() << " bytes of output, ending: " << recorder->output.substr(recorder->output.size() - std::min<size_t>(recorder->output.size(), 300));
}

// Input waits in the session's queue while the shell runs something else: nothing that the
// caller, the registry or a close needs waits for the shell to read it.
TEST_F(WindowsConPTYSessions, PasteIntoABusyShellWaitsInItsQueue) {
    StandinPowerShell recorder;  // sleeps after it has run
    // The stand-in is started by its full path; the shell stays cmd.exe.
    ScopedEnvironment sleep({{"QUORBIT_STANDIN_SLEEP_MS", "8000"}, {"PATH", noShells_.str()}});
    auto session = manager_.CreateSessionWithMeta("busy", "", false);
    ASSERT_TRUE(session) << session.error().message;
    auto output = std::make_shared<Recorder>();
    manager_.StartStreaming("busy", output->sendFunc(output));
    std::string standin = "\"" + StandinPowerShell::programPath() + "\"";
    ASSERT_TRUE((*session)->Write("echo SLEEP^ING& " + standin + " <nul & echo AWA^KE\r"));
    ASSERT_TRUE(output->waitFor([](Recorder& r) { return r.output.find("SLEEPING") != std::string::npos; }));

    std::string paste;
    for (int line = 0; paste.size() < (1 << 20); ++line)
        paste += std::to_string(line) + " " + std::string(40, static_cast<char>('a' + line % 26)) + "\r";
    ASSERT_TRUE((*session)->Write(paste));
    EXPECT_FALSE(manager_.ListSessions().empty());
    auto closing = std::async(std::launch::async, [&] { manager_.CloseSession("busy"); });
    EXPECT_EQ(closing.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(output->saw("AWAKE"));
    EXPECT_TRUE(output->waitFor([](Recorder& r) { return r.closed; }));
}

// The shell is a program path, spaces and all, as PowerShell 7's under "C:\Program Files".
TEST(WindowsConPTY, ShellRunsInTheProfileDirectoryAndAnswers) {
    TempDir home, programs;
    ScopedEnvironment profile({{"USERPROFILE", home.str()}});
    auto shellDir = programs.path() / "Power Shell" / "7";
    std::filesystem::create_directories(shellDir);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::filesystem::copy_file(std::filesystem::path(system) / "cmd.exe", shellDir / "pwsh.exe");
    auto started = platformStartPTY(fromWide((shellDir / "pwsh.exe").native()), 50, 24);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_FALSE(started->process);
    auto& pty = *started->io;
    auto printed = Printed::from(pty);
    pty.Write("echo marker-%USERPROFILE%-& cd\r\n");
    auto output = printed->until(home.str() + "\r\n");
    EXPECT_NE(output.find("marker-" + home.str() + "-"), std::string::npos) << output;
    EXPECT_NE(toLowerAscii(output).find(toLowerAscii(home.str()) + "\r\n"), std::string::npos) << output;
    EXPECT_TRUE(pty.Close());
}

TEST(WindowsConPTY, CloseEndsTheOutputAndDropsInput) {
    auto started = platformStartPTY("cmd.exe", 50, 24);
    ASSERT_TRUE(started) << started.error().message;
    auto& pty = *started->io;
    auto printed = Printed::from(pty);
    printed->until(">", 20s);  // the prompt; the shell now waits for input
    EXPECT_FALSE(printed->waitForEnd(1s));
    EXPECT_TRUE(pty.Close());
    EXPECT_TRUE(printed->waitForEnd(10s));
    pty.Write("dir\r\n");
    EXPECT_EQ(pty.InputWaiting(), 0u);
}

TEST(WindowsConPTY, StartFailureNamesTheCause) {
    auto started = platformStartPTY("C:\\no\\such\\shell.exe", 50, 24);
    ASSERT_FALSE(started);
    EXPECT_TRUE(errorText(started).starts_with("Failed to create console process: ")) << started.error().message;
}

TEST(WindowsConPTY, DefaultShellPrefersPwshThenPowershellThenComspec) {
    TempDir both, onlyPowershell;
    for (auto name : {"pwsh.exe", "powershell.exe"})
        std::filesystem::copy_file(StandinPowerShell::programPath(), both.path() / name);
    std::filesystem::copy_file(StandinPowerShell::programPath(), onlyPowershell.path() / "powershell.exe");
    {
        ScopedEnvironment path({{"PATH", onlyPowershell.str()}});
        EXPECT_EQ(defaultShell(), onlyPowershell.str() + "\\powershell.exe");
    }
    {
        // pwsh.exe anywhere on PATH wins over an earlier powershell.exe.
        ScopedEnvironment path({{"PATH", onlyPowershell.str() + ";" + both.str()}});
        EXPECT_EQ(defaultShell(), both.str() + "\\pwsh.exe");
    }
    TempDir none;
    {
        ScopedEnvironment path({{"PATH", none.str()}, {"COMSPEC", "C:\\tools\\shell.exe"}});
        EXPECT_EQ(defaultShell(), "C:\\tools\\shell.exe");
    }
    ScopedEnvironment path({{"PATH", none.str()}, {"COMSPEC", ""}});
    EXPECT_EQ(defaultShell(), "cmd.exe");
}

// Shells under a pseudo-console: start, type, read, close. Run under a terminal (see CMakeLists).
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/win32_text.hpp"
#include "platform/pty_backend.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

namespace {

// Reads until `text` shows up in the output (escape sequences and all) or the time runs out.
std::string readUntil(ptyIO& pty, const std::string& text, std::chrono::seconds limit = 20s) {
    auto output = std::make_shared<std::string>();
    auto reader = std::async(std::launch::async, [&pty, output, text] {
        char buffer[4096];
        while (output->find(text) == std::string::npos) {
            auto got = pty.Read(buffer);
            if (!got || *got == 0) break;
            output->append(buffer, *got);
        }
    });
    if (reader.wait_for(limit) != std::future_status::ready) {
        pty.Close();
        reader.wait();
    }
    return *output;
}

}  // namespace

TEST(WindowsConPTY, ShellRunsInTheProfileDirectoryAndAnswers) {
    TempDir home;
    ScopedEnvironment profile({{"USERPROFILE", home.str()}});
    auto started = platformStartPTY("cmd.exe", 50, 24);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_FALSE(started->process);
    auto& pty = *started->io;
    ASSERT_TRUE(pty.Write("echo marker-%USERPROFILE%-& cd\r\n"));
    auto output = readUntil(pty, home.str() + "\r\n");
    EXPECT_NE(output.find("marker-" + home.str() + "-"), std::string::npos) << output;
    EXPECT_NE(toLowerAscii(output).find(toLowerAscii(home.str()) + "\r\n"), std::string::npos) << output;
    EXPECT_TRUE(pty.Close());
}

TEST(WindowsConPTY, CloseEndsABlockedRead) {
    auto started = platformStartPTY("cmd.exe", 50, 24);
    ASSERT_TRUE(started) << started.error().message;
    auto& pty = *started->io;
    readUntil(pty, ">", 20s);  // the prompt; the shell now waits for input
    auto reader = std::async(std::launch::async, [&pty] {
        char buffer[256];
        while (true) {
            auto got = pty.Read(buffer);
            if (!got || *got == 0) return;
        }
    });
    EXPECT_EQ(reader.wait_for(300ms), std::future_status::timeout);
    EXPECT_TRUE(pty.Close());
    EXPECT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(pty.Write("dir\r\n"));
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

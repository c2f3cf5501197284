// The process runner: argument quoting as a real child reads it, output, input, exit status.
#include <filesystem>

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/platform.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

namespace {

// Running processes whose executable has this file name.
int running(const std::wstring& name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        count += _wcsicmp(entry.szExeFile, name.c_str()) == 0;
    CloseHandle(snapshot);
    return count;
}

}  // namespace

TEST(WindowsProcess, ArgumentsArriveUnchanged) {
    std::vector<std::string> args{"plain", "", "two words", "tab\there", "say \"hi\"", "C:\\dir\\", "C:\\a b\\",
                                  "back\\\\\"slash", "\\\\server\\share", "caf\u00e9 \u2603", "%PATH%", "a&b|c"};
    StandinPowerShell recorder;
    auto outcome = runProcess({.program = StandinPowerShell::programPath(), .args = args});
    ASSERT_TRUE(outcome.status) << outcome.status.error().message;
    EXPECT_EQ(recorder.onlyCall().args, args);
}

TEST(WindowsProcess, OutputInputAndExitStatus) {
    StandinPowerShell recorder("answer\r\n", 3);
    std::string input = "line one\nline \"two\" $x\n";
    auto outcome = runProcess({.program = "powershell.exe", .args = {"-x"}, .input = input});
    EXPECT_EQ(outcome.output, "answer\r\n");
    ASSERT_FALSE(outcome.status);
    EXPECT_EQ(errorText(outcome.status), "exit status 3");
    EXPECT_EQ(recorder.onlyCall().input, input);

    auto missing = runProcess({.program = "no-such-tool-here"});
    EXPECT_EQ(errorText(missing.status), "exec: \"no-such-tool-here\": executable file not found in %PATH%");
    EXPECT_TRUE(toLowerAscii(findExecutable("cmd").value_or("")).ends_with("\\cmd.exe"));
}

TEST(WindowsProcess, CommandLinesRunThroughCmd) {
    auto adapter = makeProcesses();
    EXPECT_EQ(adapter->RunTerminalCommand("echo out& echo err 1>&2"), "out\r\nerr \r\n");
    EXPECT_EQ(adapter->RunTerminalCommand("exit 1"), "\nexit status 1");
    // Quotes of the user's own reach cmd.exe unchanged.
    EXPECT_EQ(adapter->RunTerminalCommand("echo \"quoted words\""), "\"quoted words\"\r\n");
    StandinPowerShell recorder("ran");
    EXPECT_EQ(adapter->RunTerminalCommand("\"" + StandinPowerShell::programPath() + "\" \"a b\" c"), "ran");
    EXPECT_EQ(recorder.onlyCall().args, (std::vector<std::string>{"a b", "c"}));
}

// A program that cmd.exe starts prints, then sleeps: a bound ends both, and the output stops there.
TEST(WindowsProcess, BoundsStopTheProgramAndWhatItStarted) {
    TempDir dir;
    auto sleeper = dir.path() / "bounded-sleeper.exe";
    std::filesystem::copy_file(StandinPowerShell::programPath(), sleeper);
    StandinPowerShell recorder("printed");
    ScopedEnvironment sleep({{"QUORBIT_STANDIN_SLEEP_MS", "60000"}});
    struct Case {
        std::chrono::milliseconds timeLimit;
        size_t outputLimit;
        std::string output;
        std::string status;
    };
    // The time limit leaves a loaded machine's Wine time to start the program and see it print.
    for (const auto& c : {Case{5s, 0, "printed", "timed out after 5s, stopped"},
                          Case{60s, 4, "prin", "output cut at 4 bytes, stopped"}}) {
        auto outcome = runProcess({.program = "cmd.exe",
                                   .args = {"/S", "/C", "\"\"" + dir.str() + "\\bounded-sleeper.exe\"\""},
                                   .output = ProcessSpec::Output::StdoutAndStderr,
                                   .verbatimArgs = true,
                                   .timeLimit = c.timeLimit,
                                   .outputLimit = c.outputLimit});
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(errorText(outcome.status), c.status);
        for (int i = 0; i < 50 && running(L"bounded-sleeper.exe") > 0; ++i) Sleep(100);
        EXPECT_EQ(running(L"bounded-sleeper.exe"), 0);
    }
}

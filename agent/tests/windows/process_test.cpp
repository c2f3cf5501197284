// The process runner: argument quoting as a real child reads it, output, input, exit status.
#include <gtest/gtest.h>

#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/windows/windows_adapter.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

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
    WindowsAdapter adapter;
    EXPECT_EQ(adapter.RunTerminalCommand("echo out& echo err 1>&2"), "out\r\nerr \r\n");
    EXPECT_EQ(adapter.RunTerminalCommand("exit 1"), "\nexit status 1");
    // Quotes of the user's own reach cmd.exe unchanged.
    EXPECT_EQ(adapter.RunTerminalCommand("echo \"quoted words\""), "\"quoted words\"\r\n");
    StandinPowerShell recorder("ran");
    EXPECT_EQ(adapter.RunTerminalCommand("\"" + StandinPowerShell::programPath() + "\" \"a b\" c"), "ran");
    EXPECT_EQ(recorder.onlyCall().args, (std::vector<std::string>{"a b", "c"}));
}

// The process runner's bounds: time and output limits stop the program with all it started, and a
// program's background children are neither waited for nor stopped.
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "platform/platform.hpp"

using namespace quorbit;
using namespace std::chrono_literals;

namespace {

ProcessOutcome shell(const std::string& line, std::chrono::milliseconds timeLimit, size_t outputLimit = 0) {
    return runProcess({.program = "/bin/sh",
                       .args = {"-c", line},
                       .output = ProcessSpec::Output::StdoutAndStderr,
                       .timeLimit = timeLimit,
                       .outputLimit = outputLimit});
}

// Running, as opposed to gone or a zombie left for its new parent to reap.
bool running(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] != 'Z';
}

bool endsSoon(const std::string& pid) {
    for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(20ms);
    return !running(pid);
}

// Each line starts a background sleep that keeps the output open and prints its pid first.
TEST(ProcessRunner, BoundsStopTheProgramAndEverythingItStarted) {
    struct Case {
        std::string line;
        std::chrono::milliseconds timeLimit;
        size_t outputLimit;
        std::string status;
        std::string outputAfterPid;  // "y" for any run of "y\n"
        bool backgroundSurvives;
    };
    const Case cases[] = {
        {"echo more; sleep 60", 300ms, 0, "timed out after 300ms, stopped", "more\n", false},
        {"yes", 10s, 100000, "output cut at 100000 bytes, stopped", "y", false},
        // Not waited for though it holds the output open, and not stopped either.
        {"exit 4", 10s, 0, "exit status 4", "", true},
    };
    for (const auto& c : cases) {
        auto outcome = shell("sleep 60 & echo $!; " + c.line, c.timeLimit, c.outputLimit);
        std::string pid = outcome.output.substr(0, outcome.output.find('\n'));
        ASSERT_TRUE(!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.status ? "" : outcome.status.error().message, c.status) << c.line;
        std::string rest = outcome.output.substr(pid.size() + 1);
        if (c.outputAfterPid == "y") {
            EXPECT_EQ(outcome.output.size(), c.outputLimit) << c.line;
            EXPECT_EQ(rest.find_first_not_of("y\n"), std::string::npos) << c.line;
        } else {
            EXPECT_EQ(rest, c.outputAfterPid) << c.line;
        }
        if (c.backgroundSurvives) {
            EXPECT_TRUE(running(pid)) << c.line;
            ::kill(std::stoi(pid), SIGKILL);
        } else {
            EXPECT_TRUE(endsSoon(pid)) << c.line;
        }
    }
}

TEST(ProcessRunner, OutputUpToTheLimitIsWhole) {
    auto exact = shell("printf 12345", 10s, 5);
    EXPECT_TRUE(exact.status);
    EXPECT_EQ(exact.output, "12345");
    auto over = shell("printf 123456", 10s, 5);
    EXPECT_EQ(over.output, "12345");
    EXPECT_EQ(over.status ? "" : over.status.error().message, "output cut at 5 bytes, stopped");
}

TEST(ProcessRunner, CommandLineOutputEndsWithTheReasonWhenCut) {
    auto adapter = makeProcesses();
    // 64-byte lines: the cut falls at the end of one.
    std::string output = adapter->RunTerminalCommand("yes 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde");
    std::string note = "\noutput cut at 16 MiB, stopped";
    ASSERT_EQ(output.size(), kCommandLineOutputLimit + note.size());
    EXPECT_TRUE(output.ends_with("abcde\n" + note));
}

}  // namespace
